#include "desktop/platform/windows/win32_platform.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>

#include "app_identity.hpp"
#include "desktop/platform/windows/win32_web_windows.hpp"
#include "lib/autostart/platform/windows/windows_run_value.hpp"
#include "lib/update/current_executable.hpp"
#include "text/utf16.hpp"

namespace lumora::desktop {
namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path))) {
        folder = path;
    }
    CoTaskMemFree(path);
    return folder;
}

bool has_argument(std::wstring_view wanted) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    bool found = false;
    for (int i = 1; arguments != nullptr && i < count && !found; ++i) {
        found = wanted == arguments[i];
    }
    LocalFree(arguments);
    return found;
}

// The application owns the tray; the platform sends balloons through it
// only while it lives.
class TrackedTray final : public Tray {
public:
    TrackedTray(std::unique_ptr<Win32Tray> tray, Win32Tray*& current) : tray_(std::move(tray)), current_(current) {
        current_ = tray_.get();
    }
    ~TrackedTray() override { current_ = nullptr; }

private:
    std::unique_ptr<Win32Tray> tray_;
    Win32Tray*& current_;
};

}  // namespace

Win32Platform::Win32Platform() {
    // Before any window: sizes and positions are physical pixels of each
    // monitor.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // WebView2 wants a single-threaded apartment on the window thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    loop_ = std::make_unique<Win32MainLoop>();
}

Win32Platform::~Win32Platform() {
    loop_.reset();
    instance_.reset();
    CoUninitialize();
}

bool Win32Platform::claim_instance(std::function<void()> second_launch, std::function<void()> quit_requested) {
    // The installer asks again every 200 ms until the window is gone; the
    // shell's quit runs once.
    instance_ = claim_or_hand_over(std::move(second_launch), std::move(quit_requested));
    return instance_ != nullptr;
}

int Win32Platform::run(std::function<void()> started) {
    loop_->call_soon(std::move(started));
    MSG message;
    int status = 0;
    while ((status = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return status < 0 ? 1 : static_cast<int>(message.wParam);
}

void Win32Platform::quit() { PostQuitMessage(0); }

MainLoop& Win32Platform::main_loop() { return *loop_; }

std::unique_ptr<WebWindows> Win32Platform::create_windows(const WebWindowsOptions& options) {
    return std::make_unique<Win32WebWindows>(Win32WebWindowsOptions{
        options.service_base_url, update::current_executable().parent_path() / L"WebView2Loader.dll",
        // Beside the program (WebView2's default) fails under Program Files.
        known_folder(FOLDERID_LocalAppData) / std::string(identity::identifier) / "WebView2"});
}

Result<std::unique_ptr<Tray>> Win32Platform::create_tray(std::string_view icon_png, TrayEvents events) {
    auto tray = create_win32_tray(icon_png, std::move(events));
    if (!tray) {
        return std::move(tray).take_error();
    }
    return std::unique_ptr<Tray>(std::make_unique<TrackedTray>(std::move(*tray), tray_));
}

std::filesystem::path Win32Platform::data_folder() {
    return known_folder(FOLDERID_RoamingAppData) / std::string(identity::identifier);
}

bool Win32Platform::started_at_login() { return has_argument(L"--background"); }

bool Win32Platform::starts_at_login() { return autostart::run_value_enabled(); }

Status Win32Platform::set_starts_at_login(bool enabled) {
    return enabled ? autostart::write_run_value(update::current_executable()) : autostart::remove_run_value();
}

void Win32Platform::show_notification(const notification::NotificationRequest& request,
                                      std::function<void()> clicked) {
    if (tray_ == nullptr) {
        std::fputs("Lumora: no tray icon to show the notification on\n", stderr);
        return;
    }
    tray_->show_balloon(request, std::move(clicked));
}

// A GUI program has no console: the user sees the failure in a box.
void Win32Platform::show_start_failure(std::string_view message, std::string_view reason) {
    const std::wstring text = text::to_utf16(message) + L"\n\n" + text::to_utf16(reason);
    const std::wstring title = text::to_utf16(identity::product_name);
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The installer replaces the programs where they are: the path is this one.
void Win32Platform::relaunch(const std::filesystem::path&) {
    // Let go first, or the new copy hands over to this one and ends.
    instance_.reset();
    const std::wstring program = update::current_executable().native();
    std::wstring line = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "Lumora: cannot start again: error %lu\n", GetLastError());
        return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace lumora::desktop
