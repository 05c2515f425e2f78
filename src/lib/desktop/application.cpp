#include "desktop/application.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "codex_config/config_operations.hpp"
#include "desktop/command_handlers.hpp"
#include "desktop/hover_generation.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/shell.hpp"
#include "desktop/tray_menu_items.hpp"
#include "desktop/tray_panel.hpp"
#include "lib/dispatch/command_dispatcher.hpp"

namespace lumora::desktop {

extern const std::string_view tray_icon_png;

namespace {

struct Application {
    Platform& platform;
    Updates& updates;
    MainThread main_thread;
    dispatch::BackgroundWork work;
    std::optional<dispatch::CommandDispatcher> dispatcher;
    std::unique_ptr<WebWindows> windows;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Tray> tray;
    std::shared_ptr<HoverGeneration> hover = std::make_shared<HoverGeneration>();

    Application(Platform& p, Updates& u) : platform(p), updates(u), main_thread(p.main_loop()) {}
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

struct MenuAction {
    std::string_view id;
    void (*run)(Shell& shell);
};

constexpr auto menu_actions = std::to_array<MenuAction>({
    {"show", [](Shell& shell) { shell.show_main_window(); }},
    {"usage", [](Shell& shell) { shell.show_main_window(); }},
    {"install",
     [](Shell& shell) {
         run_config_action(shell, codex_config::install_codex_config(), "codex-config-installed");
     }},
    {"clear",
     [](Shell& shell) { run_config_action(shell, codex_config::clear_codex_config(), "codex-config-cleared"); }},
    {"quit", [](Shell& shell) { shell.exit(0); }},
});

constexpr bool every_menu_item_has_an_action() {
    for (const TrayMenuItem& item : tray_menu_items) {
        bool found = false;
        for (const MenuAction& action : menu_actions) {
            found = found || action.id == item.id;
        }
        if (!found) return false;
    }
    return true;
}
static_assert(every_menu_item_has_an_action());

TrayEvents tray_events(Application& app) {
    Shell& shell = *app.shell;
    TrayEvents events;
    events.menu_item = [&shell](std::string_view id) {
        for (const MenuAction& action : menu_actions) {
            if (action.id == id) {
                action.run(shell);
            }
        }
    };
    events.left_click = [&shell] { shell.show_main_window(); };
    events.pointer_entered = [&app](const IconRect& icon) {
        show_tray_panel(*app.windows, *app.shell, *app.hover, icon);
    };
    events.pointer_left = [&app] { schedule_tray_panel_hide(app.main_thread, *app.shell, app.hover); };
    return events;
}

void start(Application& app) {
    ShellHooks hooks;
    hooks.command_runs = [](std::string_view name) { return dispatch::CommandDispatcher::runs(name); };
    hooks.run_command = [&app](std::string_view name, const nlohmann::json& args, const std::string& label,
                               ReplySink reply) { app.dispatcher->dispatch(name, args, label, std::move(reply)); };
    hooks.download_and_install = [&app](const std::string& label, std::int64_t rid, ReplySink reply) {
        app.work.run([&updates = app.updates, label, rid, reply = std::move(reply)] {
            Status installed = updates.download_and_install(label, rid);
            reply(installed ? Reply(nlohmann::ordered_json(nullptr)) : Reply(std::move(installed).take_error()));
        });
    };
    // A reloaded page no longer holds the updates it was offered.
    hooks.page_started = [&updates = app.updates](const std::string& label) { updates.forget_page(label); };
    // The windows are already hidden; the icon goes now and nothing waits
    // on the network any more.
    hooks.quit = [&app] {
        app.tray.reset();
        app.updates.abort_transfers();
        app.platform.quit();
    };
    app.windows = app.platform.create_windows(WebWindowsOptions{LUMORA_SERVICE_BASE_URL});
    app.shell = std::make_unique<Shell>(*app.windows, app.main_thread, ShellOptions{app.platform.data_folder()},
                                        std::move(hooks));
    app.shell->create_windows();

    auto tray = app.platform.create_tray(tray_icon_png, tray_events(app));
    if (!tray) {
        std::fprintf(stderr, "Lumora: %s\n", tray.error().c_str());
        app.shell->exit(1);
        return;
    }
    app.tray = std::move(*tray);
}

}  // namespace

int run_application(Platform& platform, Updates& updates) {
    Application app(platform, updates);
    const bool first = platform.claim_instance([&app] {
        if (app.shell) {
            app.shell->show_main_window();
        }
    });
    if (!first) {
        return 0;
    }
    app.dispatcher.emplace(command_handlers(updates), app.work);
    const int status = platform.run([&app] { start(app); });
    const int exit_code = app.shell ? app.shell->exit_code() : status;
    const bool restart = app.shell && app.shell->restart_requested();
    // Nothing posted runs any more; the workers end (their transfers are
    // aborted), then what they posted is dropped here, on the main thread.
    app.main_thread.close();
    updates.abort_transfers();
    app.work.wait_all();
    app.main_thread.drain();
    app.tray.reset();
    app.shell.reset();
    app.windows.reset();
    if (restart) {
        platform.relaunch(updates.installed_program());
    }
    return exit_code;
}

}  // namespace lumora::desktop
