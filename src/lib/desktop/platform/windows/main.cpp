// The Lumora desktop program on Windows.
#include <windows.h>

#include <cwchar>

#include "desktop/application.hpp"
#include "desktop/platform/windows/self_test.hpp"
#include "desktop/platform/windows/win32_platform.hpp"
#include "desktop/signed_updates.hpp"
#include "lib/update/update.hpp"

// Both paths get the same Win32 platform and the same signed update source, built from the default
// updater configuration.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
    lumora::desktop::Win32Platform platform;
    auto updates = lumora::desktop::signed_updates(lumora::update::default_updater_config());
    // Only a command line that is exactly --self-test selects the self-test; any extra argument or
    // other text starts the program normally.
    if (std::wcscmp(command_line, L"--self-test") == 0) {
        return lumora::desktop::run_self_test(platform, *updates);
    }
    return lumora::desktop::run_application(platform, *updates);
}
