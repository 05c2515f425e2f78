/*
 * Sets up the process for Windows and hands out its pieces. The constructor makes windows DPI
 * aware per monitor and enters a single-threaded COM apartment before the main loop exists. run()
 * pumps this thread's messages until quit() posts WM_QUIT. The factories build the web windows,
 * the tray and data paths from shell known folders and the program's own location.
 */
#include "desktop/win32/win32_platform.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "app_identity.hpp"
#include "desktop/win32/win32_tray.hpp"
#include "desktop/win32/win32_web_windows.hpp"

namespace lumora::desktop {
namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    // KF_FLAG_CREATE creates the folder if it is missing; on failure the result stays an empty
    // path.
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path))) {
        folder = path;
    }
    // The shell's string must be freed whether or not the call succeeded, and CoTaskMemFree
    // accepts null.
    CoTaskMemFree(path);
    return folder;
}

std::filesystem::path program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A length equal to the buffer size means the path was cut. The buffer then doubles and
        // the call repeats, e.g. 260, then 520 characters.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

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
    // The loop and the instance claim are dropped before COM is uninitialized, reversing the
    // constructor's order.
    loop_.reset();
    instance_.reset();
    CoUninitialize();
}

bool Win32Platform::claim_instance(std::function<void()> second_launch) {
    instance_ = claim_or_hand_over(std::move(second_launch));
    return instance_ != nullptr;
}

int Win32Platform::run(std::function<void()> started) {
    // started is queued rather than called, so it runs from inside the message loop below.
    loop_->call_soon(std::move(started));
    MSG message;
    int status = 0;
    while ((status = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // GetMessageW returns -1 on error, which becomes exit code 1; otherwise the code is WM_QUIT's
    // wParam, which quit() sets to 0.
    return status < 0 ? 1 : static_cast<int>(message.wParam);
}

void Win32Platform::quit() { PostQuitMessage(0); }

MainLoop& Win32Platform::main_loop() { return *loop_; }

std::unique_ptr<WebWindows> Win32Platform::create_windows(const WebWindowsOptions& options) {
    return std::make_unique<Win32WebWindows>(Win32WebWindowsOptions{
        options.service_base_url, program_folder() / L"WebView2Loader.dll",
        // Beside the program (WebView2's default) fails under Program Files.
        known_folder(FOLDERID_LocalAppData) / std::string(identity::identifier) / "WebView2"});
}

Result<std::unique_ptr<Tray>> Win32Platform::create_tray(std::string_view icon_png, TrayEvents events) {
    return create_win32_tray(icon_png, std::move(events));
}

std::filesystem::path Win32Platform::data_folder() {
    return known_folder(FOLDERID_RoamingAppData) / std::string(identity::identifier);
}

// The Windows installer starts the new version itself.
void Win32Platform::relaunch(const std::filesystem::path&) {}

}  // namespace lumora::desktop
