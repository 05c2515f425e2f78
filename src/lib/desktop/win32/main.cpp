// The Lumora desktop program on Windows.
#include <windows.h>

#include "desktop/application.hpp"
#include "desktop/win32/keyless_updates.hpp"
#include "desktop/win32/win32_platform.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    lumora::desktop::Win32Platform platform;
    auto updates = lumora::desktop::keyless_updates();
    return lumora::desktop::run_application(platform, *updates);
}
