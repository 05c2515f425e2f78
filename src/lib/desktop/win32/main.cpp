// The Lumora desktop program on Windows: the shell over WebView2 windows,
// the notification-area icon, one copy per user session.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "codex_config/config_operations.hpp"
#include "desktop/hover_generation.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/shell.hpp"
#include "desktop/tray.hpp"
#include "desktop/win32/single_instance.hpp"
#include "desktop/win32/win32_web_windows.hpp"
#include "desktop/win32/wide_text.hpp"
#include "dispatch/command_dispatcher.hpp"
#include "dispatch/engine_handlers.hpp"
#include "lib/restart/restart.hpp"
#include "lib/update/endpoint.hpp"
#include "app_identity.hpp"

namespace lumora::desktop {

extern const std::string_view tray_icon_png;
extern const std::string_view bridge_script;

namespace {

constexpr std::chrono::milliseconds tray_panel_hide_delay{140};

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path))) {
        folder = path;
    }
    CoTaskMemFree(path);
    return folder;
}

std::filesystem::path program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

struct Application {
    MainThread main_thread;
    dispatch::BackgroundWork work;
    std::optional<dispatch::CommandDispatcher> dispatcher;
    std::unique_ptr<Win32WebWindows> windows;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Tray> tray;
    std::shared_ptr<HoverGeneration> hover = std::make_shared<HoverGeneration>();
};

// No update is offered until the Windows updater is built in: the check
// answers as a build without a signing key does.
dispatch::Reply check_without_updater(const std::string& api_base) {
    if (auto endpoint = update::endpoint_text(api_base); !endpoint) {
        return std::move(endpoint).take_error();
    }
    return nlohmann::ordered_json(nullptr);
}

dispatch::CommandHandlers command_handlers() {
    dispatch::CommandHandlers handlers = dispatch::engine_handlers();
    handlers.restart_codex = []() -> dispatch::Reply {
        auto result = restart::restart_codex();
        if (!result) {
            return std::move(result).take_error();
        }
        return restart::to_json(*result);
    };
    handlers.check_desktop_update = [](const std::string& api_base, const std::string&) {
        return check_without_updater(api_base);
    };
    return handlers;
}

// The tray's install and clear run here, natively, and tell the pages.
void run_config_action(Shell& shell, Result<codex_config::CodexConfigStatus> outcome, const char* success_event) {
    if (outcome) {
        shell.emit(success_event, nullptr);
    } else {
        shell.emit("codex-config-error", outcome.error());
    }
    shell.show_main_window();
}

TrayEvents tray_events(Application& app) {
    Shell& shell = *app.shell;
    TrayEvents events;
    events.menu_item = [&shell](std::string_view id) {
        if (id == "show" || id == "usage") {
            shell.show_main_window();
        } else if (id == "install") {
            run_config_action(shell, codex_config::install_codex_config(), "codex-config-installed");
        } else if (id == "clear") {
            run_config_action(shell, codex_config::clear_codex_config(), "codex-config-cleared");
        } else if (id == "quit") {
            shell.exit(0);
        }
    };
    events.left_click = [&shell] { shell.show_main_window(); };
    events.pointer_entered = [&app](const IconRect& icon) {
        app.hover->entered();
        auto surroundings = app.windows->surroundings(tray_panel_label);
        if (!surroundings) {
            return;
        }
        app.windows->show_inactive_at(tray_panel_label, place_tray_panel(*surroundings, icon));
        app.shell->emit("tray-usage-refresh", nullptr);
    };
    // Hidden after the delay unless the pointer crossed the icon again.
    events.pointer_left = [&app] {
        const std::uint64_t generation = app.hover->left();
        app.main_thread.post_after(tray_panel_hide_delay, [&app, generation] {
            if (app.hover->is_current(generation)) {
                app.shell->hide_tray_panel();
            }
        });
    };
    return events;
}

int run(Application& app) {
    ShellHooks hooks;
    hooks.command_runs = [](std::string_view name) { return dispatch::CommandDispatcher::runs(name); };
    hooks.run_command = [&app](std::string_view name, const nlohmann::json& args, const std::string& label,
                               ReplySink reply) { app.dispatcher->dispatch(name, args, label, std::move(reply)); };
    hooks.download_and_install = [](const std::string&, std::int64_t rid, ReplySink reply) {
        reply(Reply(fail("没有待安装的更新 (rid " + std::to_string(rid) + ")")));
    };
    hooks.page_started = [](const std::string&) {};
    // The windows are already hidden; the icon goes now and the loop ends.
    hooks.quit = [&app] {
        app.tray.reset();
        PostQuitMessage(0);
    };
    const std::filesystem::path local_data = known_folder(FOLDERID_LocalAppData) / std::string(identity::identifier);
    app.windows = std::make_unique<Win32WebWindows>(Win32WebWindowsOptions{
        LUMORA_SERVICE_BASE_URL, std::string(bridge_script), program_folder() / L"WebView2Loader.dll",
        // Beside the program (WebView2's default) fails under Program Files.
        local_data / "WebView2"});
    app.shell = std::make_unique<Shell>(
        *app.windows, app.main_thread,
        ShellOptions{known_folder(FOLDERID_RoamingAppData) / std::string(identity::identifier)}, std::move(hooks));
    app.shell->create_windows();

    auto tray = create_tray(tray_icon_png, tray_events(app));
    if (!tray) {
        MessageBoxW(nullptr, widen(tray.error()).c_str(), L"Lumora", MB_ICONERROR | MB_OK);
        return 1;
    }
    app.tray = std::move(*tray);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return app.shell->exit_code();
}

}  // namespace
}  // namespace lumora::desktop

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace lumora::desktop;
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    Application* running = nullptr;
    auto instance = claim_or_hand_over([&running] {
        if (running != nullptr && running->shell) {
            running->shell->show_main_window();
        }
    });
    if (!instance) {
        return 0;  // the running copy brings up its main window
    }
    // WebView2 wants a single-threaded apartment on the window thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exit_code = 0;
    {
        Application app;
        running = &app;
        app.dispatcher.emplace(command_handlers(), app.work);
        exit_code = run(app);
        // Nothing posted runs any more; the workers end, then what they
        // posted is dropped here, on the main thread.
        app.main_thread.close();
        app.work.wait_all();
        app.main_thread.drain();
        app.tray.reset();
        app.shell.reset();
        app.windows.reset();
        running = nullptr;
    }
    instance.reset();
    CoUninitialize();
    return exit_code;
}
