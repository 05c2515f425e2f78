#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codex_config/result.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace lumora::desktop {

using Reply = Result<nlohmann::ordered_json>;
// Called once with the reply, from any thread.
using ReplySink = std::function<void(Reply)>;

// What the assembly plugs into the shell.
struct ShellHooks {
    // The native commands (the dispatcher's table).
    std::function<bool(std::string_view name)> handles_command;
    std::function<void(std::string_view name, const nlohmann::json& args, const std::string& window_label,
                       ReplySink reply)>
        run_command;
    // Runs off the main thread.
    std::function<Status(const std::string& window_label, std::int64_t rid)> download_and_install;
};

struct ShellOptions {
    std::string service_base_url;
    std::filesystem::path data_folder;
    // Started by WebDriver: views are created as automation-controlled.
    bool automation = false;
};

// The two windows with their web views, the bridge between page and
// native side, and the shell services the page may call. Everything runs
// on the GTK main thread; the public operations marked so may be called
// from any thread.
class Shell {
public:
    Shell(GtkApplication* application, ShellOptions options, ShellHooks hooks);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Creates both windows: main shown and centred, tray-panel hidden.
    void create_windows();

    // Any thread.
    void show_main_window();
    void hide_tray_panel();

    // Broadcast to every page, or to one window's page; buffered until the
    // page has registered its listeners.
    void emit(std::string_view event, const nlohmann::json& payload);
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);

    // Nullptr when there is no window with that label.
    GtkWindow* window(std::string_view label) const;

    // Ends the main loop; run() then reports the code.
    void exit(int code);
    int exit_code() const;
    bool restart_requested() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs `task` on the GTK main thread (now, when already there).
void run_on_main_thread(std::function<void()> task);

}  // namespace lumora::desktop
