// The Lumora desktop program: one GtkApplication, two windows, the tray.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <unistd.h>

#include "codex_config/config_operations.hpp"
#include "app_identity.hpp"
#include "desktop/command_handlers.hpp"
#include "desktop/gtk/gio_notification.hpp"
#include "desktop/gtk/gtk_web_windows.hpp"
#include "desktop/hover_generation.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/instance_socket.hpp"
#include "desktop/runtime_folder.hpp"
#include "desktop/settings_store.hpp"
#include "desktop/shell.hpp"
#include "desktop/tray.hpp"
#include "desktop/tray_panel.hpp"
#include "lib/autostart/xdg_autostart.hpp"
#include "lib/dispatch/command_dispatcher.hpp"
#include "lib/update/update.hpp"

namespace lumora::desktop {

extern const std::string_view tray_icon_png;

namespace {

struct Application {
    GtkApplication* gtk = nullptr;
    bool automation = false;
    // started at login: the main window stays hidden until asked for
    bool background = false;
    std::filesystem::path autostart_entry;
    MainThread main_thread;
    dispatch::BackgroundWork work;
    std::shared_ptr<update::Updater> updater;
    std::optional<dispatch::CommandDispatcher> dispatcher;
    std::unique_ptr<GtkWebWindows> windows;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Tray> tray;
    std::shared_ptr<HoverGeneration> hover;
};

// The tray's install and clear run here, natively, and tell the pages.
void run_config_action(Shell& shell, Result<codex_config::CodexConfigStatus> outcome, const char* success_event) {
    if (outcome) {
        shell.emit(success_event, nullptr);
    } else {
        shell.emit("codex-config-error", outcome.error());
    }
    shell.show_main_window();
}

// What the autostart entry runs: the AppImage when the program is one (the
// mounted image goes away), else this program's file.
std::filesystem::path program_path() {
    if (const char* appimage = g_getenv("APPIMAGE"); appimage != nullptr && g_path_is_absolute(appimage)) {
        return appimage;
    }
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("/proc/self/exe") : self;
}

void toggle_autostart(const Application& app) {
    const Status done = autostart::xdg_autostart_enabled(app.autostart_entry)
                            ? autostart::disable_xdg_autostart(app.autostart_entry)
                            : autostart::enable_xdg_autostart(app.autostart_entry, identity::identifier, program_path());
    if (!done) {
        std::fprintf(stderr, "Lumora: %s\n", done.error().c_str());
    }
}

TrayEvents tray_events(Application& app) {
    Shell& shell = *app.shell;
    TrayEvents events;
    events.menu_item = [&app, &shell](std::string_view id) {
        if (id == "show" || id == "usage") {
            shell.show_main_window();
        } else if (id == "install") {
            run_config_action(shell, codex_config::install_codex_config(), "codex-config-installed");
        } else if (id == "clear") {
            run_config_action(shell, codex_config::clear_codex_config(), "codex-config-cleared");
        } else if (id == "autostart") {
            toggle_autostart(app);
        } else if (id == "quit") {
            shell.exit(0);
        }
    };
    events.checked = [&app](std::string_view id) {
        return id == "autostart" && autostart::xdg_autostart_enabled(app.autostart_entry);
    };
    events.left_click = [&shell] { shell.show_main_window(); };
    events.pointer_entered = [&app, hover = app.hover](const IconRect& icon) {
        show_tray_panel(*app.windows, *app.shell, *hover, icon);
    };
    events.pointer_left = [&app, hover = app.hover] { schedule_tray_panel_hide(app.main_thread, *app.shell, hover); };
    return events;
}

void start(Application& app) {
    // Windows are only ever hidden; the process ends by an explicit exit.
    g_application_hold(G_APPLICATION(app.gtk));
    ShellHooks hooks;
    hooks.command_runs = [](std::string_view name) { return dispatch::CommandDispatcher::runs(name); };
    hooks.run_command = [&app](std::string_view name, const nlohmann::json& args, const std::string& label,
                               ReplySink reply) { app.dispatcher->dispatch(name, args, label, std::move(reply)); };
    hooks.download_and_install = [&app](const std::string& label, std::int64_t rid, ReplySink reply) {
        app.work.run([updater = app.updater, label, rid, reply = std::move(reply)] {
            Status installed = updater->download_and_install(label, rid);
            reply(installed ? Reply(nlohmann::ordered_json(nullptr)) : Reply(std::move(installed).take_error()));
        });
    };
    // A reloaded page no longer holds the updates it was offered.
    hooks.page_started = [updater = app.updater](const std::string& label) { updater->forget_page(label); };
    // The windows are already hidden; the icon goes now and nothing waits
    // on the network any more.
    hooks.show_notification = [&app](const notification::NotificationRequest& request) {
        send_notification(G_APPLICATION(app.gtk), request);
    };
    hooks.quit = [&app] {
        app.tray.reset();
        app.updater->abort_transfers();
        g_application_quit(G_APPLICATION(app.gtk));
    };
    app.windows = std::make_unique<GtkWebWindows>(app.gtk, GtkWebWindowsOptions{LUMORA_SERVICE_BASE_URL, app.automation});
    app.shell = std::make_unique<Shell>(*app.windows, app.main_thread,
                                        ShellOptions{default_data_folder(), app.background}, std::move(hooks));
    app.shell->create_windows();
    add_notification_click_action(G_APPLICATION(app.gtk), [&app] { app.shell->show_main_window(); });

    app.hover = std::make_shared<HoverGeneration>();
    auto tray = create_tray(tray_icon_png, tray_events(app));
    if (!tray) {
        std::fprintf(stderr, "Lumora: %s\n", tray.error().c_str());
        app.shell->exit(1);
        return;
    }
    app.tray = std::move(*tray);
}

void on_activate(GApplication*, gpointer data) {
    auto* app = static_cast<Application*>(data);
    if (app->shell) {
        // A second launch handed over to this copy.
        app->shell->show_main_window();
        return;
    }
    start(*app);
}

bool session_bus_reachable() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return false;
    }
    g_object_unref(bus);
    return true;
}

}  // namespace
}  // namespace lumora::desktop

int main(int argc, char** argv) {
    using namespace lumora::desktop;
    Application app;
    // WebDriver starts the program with --automation, the autostart entry
    // with --background; nothing else is read.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            app.automation = true;
        } else if (argv[i] == lumora::autostart::background_flag) {
            app.background = true;
        }
    }
    const char* config_home = g_getenv("XDG_CONFIG_HOME");
    app.autostart_entry = lumora::autostart::xdg_autostart_entry_path(
        lumora::identity::identifier, config_home != nullptr ? config_home : "", g_get_home_dir());

    // Same window class whatever the file is called.
    g_set_prgname("lumora");
    // Through XWayland on a Wayland desktop: Wayland gives a client no
    // screen coordinates, so the hover panel could not be placed beside the
    // tray icon, and XEmbed tray hosts are X11 only. Native Wayland when
    // there is no X server at all.
    gdk_set_allowed_backends("x11,wayland");
    // Pages are painted on the CPU into shared memory (see apply_web_settings),
    // so WebKit's DMA-BUF renderer is never used; not setting it up saves
    // about 8 MiB across the program and its web process. Set before any
    // thread starts, inherited by the web process; a value of the user's wins.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
    std::unique_ptr<InstanceSocket> instance;
    if (!session_bus_reachable()) {
        flags = G_APPLICATION_NON_UNIQUE;
        if (auto folder = private_runtime_folder()) {
            instance = InstanceSocket::claim_or_hand_over(*folder / "instance.sock", [&app] {
                if (app.shell) {
                    app.shell->show_main_window();
                }
            });
            if (!instance) {
                return 0;
            }
        }
    }

    app.updater = std::make_shared<lumora::update::Updater>(lumora::update::default_updater_config());
    app.dispatcher.emplace(command_handlers(app.updater), app.work);
    app.gtk = gtk_application_new(std::string(lumora::identity::identifier).c_str(), flags);
    g_signal_connect(app.gtk, "activate", G_CALLBACK(on_activate), &app);
    const int status = g_application_run(G_APPLICATION(app.gtk), 1, argv);
    const int exit_code = app.shell ? app.shell->exit_code() : status;
    const bool restart = app.shell && app.shell->restart_requested();
    // After an update /proc/self/exe still names the replaced file; the
    // program (or AppImage) path now holds the new version.
    const std::string program = app.updater->config().install_target.empty()
                                    ? std::string("/proc/self/exe")
                                    : app.updater->config().install_target.string();
    // Nothing posted runs any more; the workers end (their transfers are
    // aborted), then what they posted is dropped here, on the main thread.
    app.main_thread.close();
    app.updater->abort_transfers();
    app.work.wait_all();
    app.main_thread.drain();
    app.tray.reset();
    app.shell.reset();
    app.windows.reset();
    instance.reset();
    g_object_unref(app.gtk);
    if (restart) {
        execv(program.c_str(), argv);
    }
    return exit_code;
}
