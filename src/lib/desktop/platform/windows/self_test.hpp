#pragma once

// `lumora.exe --self-test`: the program's own check that WebView2 works on
// this machine, for CI and for a real Windows alike. It creates the
// environment, loads both pages, makes one bridge round trip from each
// window (the main page's codex_config_status, the tray page's refused
// command) and receives one broadcast event, printing one line per step and
// a last line "self-test: N passed, M failed". It claims no single
// instance, adds no tray icon and keeps its settings, WebView2 data and
// Codex home in a temporary folder that it removes: it changes no file of
// the user.

#include "desktop/platform/windows/win32_platform.hpp"
#include "desktop/updates.hpp"

namespace lumora::desktop {

// 0 when every step passed.
int run_self_test(Win32Platform& platform, Updates& updates);

}  // namespace lumora::desktop
