#include "desktop/application.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "codex_check/latest_check.hpp"
#include "desktop/bridge_calls.hpp"
#include "desktop/hover_generation.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/settings_store.hpp"
#include "desktop/shell.hpp"
#include "desktop/tray_menu_items.hpp"
#include "desktop/tray_panel.hpp"
#include "dispatch/calls.hpp"

namespace lumora::desktop {

extern const std::string_view tray_icon_png;

namespace {

struct Application {
    Platform& platform;
    Updates& updates;
    MainThread main_thread;
    dispatch::BackgroundWork work;
    dispatch::Calls calls{work};
    std::unique_ptr<WebWindows> windows;
    std::optional<SettingsStore> store;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Tray> tray;
    std::shared_ptr<HoverGeneration> hover = std::make_shared<HoverGeneration>();
    std::string start_failure;
    std::optional<codex_check::LatestCheck> codex_check;

    Application(Platform& p, Updates& u) : platform(p), updates(u), main_thread(p.main_loop()) {}
};

// The tray's install and clear are the page's commands, run through the
// same table (so off the main thread, one configuration operation at a
// time); the outcome goes to the pages, then the main window comes up.
void run_config_action(Application& app, std::string_view command, bridge_contract::Event success_event) {
    app.calls.call(command, "", nlohmann::json::object(), [&shell = *app.shell, success_event](dispatch::Reply outcome) {
        if (outcome) {
            shell.emit(success_event, nullptr);
        } else {
            shell.emit(bridge_contract::Event::codex_config_error, outcome.error());
        }
        shell.show_main_window();
    });
}
static_assert(bridge_contract::has_call("install_codex_config") && bridge_contract::has_call("clear_codex_config"));

// The check item: what is on disk decides, so the click turns that around.
void toggle_start_at_login(Platform& platform) {
    const Status done = platform.set_starts_at_login(!platform.starts_at_login());
    if (!done) {
        std::fprintf(stderr, "Lumora: %s\n", done.error().c_str());
    }
}

struct MenuAction {
    std::string_view id;
    void (*run)(Application& app);
};

constexpr auto menu_actions = std::to_array<MenuAction>({
    {"show", [](Application& app) { app.shell->show_main_window(); }},
    {"usage", [](Application& app) { app.shell->show_main_window(); }},
    {"install",
     [](Application& app) {
         run_config_action(app, "install_codex_config", bridge_contract::Event::codex_config_installed);
     }},
    {"clear",
     [](Application& app) { run_config_action(app, "clear_codex_config", bridge_contract::Event::codex_config_cleared); }},
    {"autostart", [](Application& app) { toggle_start_at_login(app.platform); }},
    {"quit", [](Application& app) { app.shell->exit(0); }},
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
    events.menu_item = [&app](std::string_view id) {
        for (const MenuAction& action : menu_actions) {
            if (action.id == id) {
                action.run(app);
            }
        }
    };
    events.checked = [&app](std::string_view id) { return id == "autostart" && app.platform.starts_at_login(); };
    events.left_click = [&shell] { shell.show_main_window(); };
    events.pointer_entered = [&app](const IconRect& icon) {
        show_tray_panel(*app.windows, *app.shell, *app.hover, icon);
    };
    events.pointer_left = [&app] { schedule_tray_panel_hide(app.main_thread, *app.shell, app.hover); };
    return events;
}

// Start-up fails with exit code 1; the user is told once everything is
// taken down.
void fail_start(Application& app, const std::string& reason) {
    std::fprintf(stderr, "Lumora: %.*s: %s\n", int(start_failure_message.size()), start_failure_message.data(),
                 reason.c_str());
    app.start_failure = reason;
    app.shell->exit(1);
}

void start(Application& app) {
    ShellHooks hooks;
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
    app.store.emplace(app.platform.data_folder());
    app.shell = std::make_unique<Shell>(*app.windows, app.main_thread, app.calls, std::move(hooks));
    // Clicking a notification brings up the main window.
    auto notify = [&app](const notification::NotificationRequest& request) {
        app.platform.show_notification(request, [&app] { app.shell->show_main_window(); });
    };
    CallParts parts{*app.shell, *app.windows, *app.store, app.updates, notify};
    // Each result goes to the pages; a page opened later asks for the last.
    app.codex_check.emplace(codex_check::CheckSettings{}, [&shell = *app.shell](const nlohmann::ordered_json& result) {
        shell.emit(bridge_contract::Event::codex_check, nlohmann::json::parse(result.dump()));
    });
    codex_check::LatestCheck& check = *app.codex_check;
    parts.codex_check = {[&check] { check.start(); }, [&check] { check.forget(); }, [&check] { return check.interrupt(); },
                         [&check] { return check.last(); }};
    if (Status taken = app.calls.set(bridge_calls(parts)); !taken) {
        return fail_start(app, taken.error());
    }
    // The page keeps its key there: without the folder nothing it does is kept.
    if (Status folder = app.store->ensure_folder(); !folder) {
        return fail_start(app, folder.error());
    }
    if (Status created = app.shell->create_windows(app.platform.started_at_login()); !created) {
        return fail_start(app, created.error());
    }

    auto tray = app.platform.create_tray(tray_icon_png, tray_events(app));
    if (!tray) {
        return fail_start(app, tray.error());
    }
    app.tray = std::move(*tray);
}

}  // namespace

int run_application(Platform& platform, Updates& updates) {
    Application app(platform, updates);
    const bool first = platform.claim_instance(
        [&app] {
            if (app.shell) {
                app.shell->show_main_window();
            }
        },
        // Windows hidden and the icon removed before the loop ends, as the
        // menu's quit does.
        [&app] {
            if (app.shell) {
                app.shell->exit(0);
            } else {
                app.platform.quit();
            }
        });
    if (!first) {
        return 0;
    }
    const int status = platform.run([&app] { start(app); });
    const int exit_code = app.shell ? app.shell->exit_code() : status;
    const bool restart = app.shell && app.shell->restart_requested();
    // Nothing posted runs any more; the workers end (their transfers are
    // aborted, a configuration operation that has not started is dropped),
    // then what they posted is dropped here, on the main thread.
    app.main_thread.close();
    updates.abort_transfers();
    // A check under way ends here: its processes and temporary home go.
    if (app.codex_check) app.codex_check->stop();
    app.work.wait_all();
    app.main_thread.drain();
    app.tray.reset();
    app.shell.reset();
    app.store.reset();
    app.windows.reset();
    if (!app.start_failure.empty()) {
        platform.show_start_failure(start_failure_message, app.start_failure);
    }
    if (restart && !updates.installer_starts_program()) {
        platform.relaunch(updates.installed_program());
    }
    return exit_code;
}

}  // namespace lumora::desktop
