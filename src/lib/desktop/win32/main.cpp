// The Lumora desktop program on Windows.
#include <windows.h>

#include "desktop/application.hpp"
#include "desktop/signed_updates.hpp"
#include "desktop/win32/win32_platform.hpp"
#include "lib/update/update.hpp"

// Returns run_application's result as the process exit code. `updates` is a local, so it outlives
// the application run that borrows it.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    lumora::desktop::Win32Platform platform;
    auto updates = lumora::desktop::signed_updates(lumora::update::default_updater_config());
    return lumora::desktop::run_application(platform, *updates);
}
