/*
 * Restarts through a Linux host whose settings are read from the environment on every call.
 */
#include "lib/restart/platform/linux/linux_process_host.hpp"
#include "lib/restart/platform_restart.hpp"
#include "lib/restart/restart.hpp"

namespace lumora::restart {

Result<RestartResult> restart_codex_here() {
    LinuxProcessHost host(HostSettings::from_environment());
    return restart_with_host(host);
}

}  // namespace lumora::restart
