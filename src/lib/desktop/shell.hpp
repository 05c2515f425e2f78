#pragma once

// The desktop shell, platform-neutral: the two windows by label, the
// bridge between page and native side (calls checked against each
// window's allowlist, replies in call order, events buffered until the
// page listens) and the services table. The windows themselves are a
// WebWindows backend; the work that must reach the main thread goes
// through MainThread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dispatch/bridge_contract_types.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/page_services.hpp"
#include "desktop/web_windows.hpp"

namespace lumora::desktop {

// What the assembly plugs into the shell.
struct ShellHooks {
    // The native commands (the dispatcher's table): where one runs, none
    // for a name that is not a command.
    std::function<std::optional<bridge_contract::Runs>(std::string_view name)> command_runs;
    std::function<void(std::string_view name, const nlohmann::json& args, const std::string& window_label,
                       ReplySink reply)>
        run_command;
    // Off the main thread; replies when done.
    std::function<void(const std::string& window_label, std::int64_t rid, ReplySink reply)> download_and_install;
    // A page (re)started loading in the window with this label.
    std::function<void(const std::string& window_label)> page_started;
    // Main thread, once, after both windows are hidden: take the tray away
    // and end the main loop.
    std::function<void()> quit;
    // Main thread: a desktop notification the main page asked for.
    std::function<void(const notification::NotificationRequest& request)> show_notification;
};

struct ShellOptions {
    std::filesystem::path data_folder;
    // Started at login: the main window waits for the user to ask for it.
    bool main_window_hidden = false;
};

class Shell final : private PageListener, private ServiceHost {
public:
    Shell(WebWindows& windows, MainThread& main_thread, ShellOptions options, ShellHooks hooks);
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Creates both windows: main shown (unless started hidden) and centred,
    // tray-panel hidden.
    void create_windows();

    // Any thread.
    void show_main_window();
    void hide_tray_panel();
    // Broadcast to every page, or to one window's page; buffered until the
    // page has registered its listeners.
    void emit(std::string_view event, const nlohmann::json& payload);
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);
    // Hides both windows at once, then quits (ShellHooks::quit).
    void exit(int code) override;

    int exit_code() const;
    bool restart_requested() const;

private:
    void page_message(const std::string& label, std::string_view text, Answer answer) override;
    void page_started(const std::string& label) override;
    void focus_changed(const std::string& label, bool focused) override;

    SettingsStore& store() override;
    WebWindows& windows() override;
    void page_ready(const std::string& label) override;
    void restart() override;
    void download_and_install(const std::string& label, std::int64_t rid, ReplySink reply) override;
    void show_notification(const notification::NotificationRequest& request) override;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::desktop
