#pragma once

#include "desktop/platform.hpp"
#include "desktop/updates.hpp"

namespace lumora::desktop {

// The desktop application over one platform: single instance, shell with
// its commands and services, both windows, the tray and its hover panel,
// and the quit order. Returns the process's exit code; relaunches through
// the platform when an installed update asked for it.
int run_application(Platform& platform, Updates& updates);

}  // namespace lumora::desktop
