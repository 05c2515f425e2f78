#pragma once

// The desktop shell, platform-neutral: the two windows by label, the
// bridge between page and native side (every call checked against the
// calling window's allowlist in the contract; replies in call order; events buffered until the page listens) and the table of
// call handlers, which decode their arguments by the contract. The windows themselves are a WebWindows backend; the work
// that must reach the main thread goes through MainThread.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge_contract.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/ordered_replies.hpp"
#include "desktop/web_windows.hpp"

namespace lumora::desktop {

// Called once with the reply, from any thread.
using ReplySink = std::function<void(Reply)>;

// One command or service: called on the main thread with the calling
// window's label and the call's argument object.
using CallHandler =
    std::function<void(const std::string& window_label, const nlohmann::json& args, ReplySink reply)>;
using CallTable = std::map<std::string, CallHandler, std::less<>>;

// What the assembly plugs into the shell.
struct ShellHooks {
    // A page (re)started loading in the window with this label.
    std::function<void(const std::string& window_label)> page_started;
    // Main thread, once, after both windows are hidden: take the tray away
    // and end the main loop.
    std::function<void()> quit;
};

class Shell final : private PageListener {
public:
    Shell(WebWindows& windows, MainThread& main_thread, ShellHooks hooks);
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The handlers of every command and service in the contract; a call
    // without a handler or a handler the contract does not know is refused,
    // and the shell takes nothing.
    Status set_calls(CallTable calls);
    // Creates both windows: main shown and centred (hidden when started at
    // login), tray-panel hidden. A window the contract does not know is
    // refused before any is made.
    Status create_windows(bool main_window_hidden = false);

    // Any thread.
    void show_main_window();
    void hide_tray_panel();
    // Broadcast to every page, or to one window's page; buffered until the
    // page has registered its listeners.
    void emit(bridge_contract::Event event, const nlohmann::json& payload);
    void emit_to(std::string_view label, bridge_contract::Event event, const nlohmann::json& payload);
    // Hides both windows at once, then quits (ShellHooks::quit).
    void exit(int code);
    // Main thread: the same, and the program starts again afterwards.
    void restart();

    // Main thread: the page has registered its listeners; what waited for
    // it is sent now.
    void page_ready(const std::string& label);

    int exit_code() const;
    bool restart_requested() const;

private:
    void page_message(const std::string& label, std::string_view text, Answer answer) override;
    void page_started(const std::string& label) override;
    void focus_changed(const std::string& label, bool focused) override;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::desktop
