#pragma once

// The desktop shell, platform-neutral: the two windows by label and the
// bridge between page and native side: every call checked against the
// calling window's allowlist in the contract and handed to the call table
// (dispatch/calls.hpp), replies in call order, events buffered until the
// page listens. The windows themselves are a WebWindows backend; the work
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
#include "dispatch/calls.hpp"

namespace lumora::desktop {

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
    // `calls` runs what the pages call; it outlives the shell.
    Shell(WebWindows& windows, MainThread& main_thread, const dispatch::Calls& calls, ShellHooks hooks);
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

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
