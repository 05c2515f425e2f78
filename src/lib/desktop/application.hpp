#pragma once

#include "desktop/platform.hpp"
#include "desktop/updates.hpp"

#include <string_view>

namespace lumora::desktop {

// What a start that failed says (the reason follows); the process ends
// with 1.
inline constexpr std::string_view start_failure_message = "error while building Lumora";

// The desktop application over one platform: single instance, shell with
// its commands and services, both windows, the tray and its hover panel,
// and the quit order. Returns the process's exit code; relaunches through
// the platform when an installed update asked for it.
int run_application(Platform& platform, Updates& updates);

}  // namespace lumora::desktop
