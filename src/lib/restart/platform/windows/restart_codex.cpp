/*
 * Restarts through the Windows tool runner, which takes its tools from the system folder.
 */
#include "lib/restart/platform/windows/windows_tool_runner.hpp"
#include "lib/restart/platform_restart.hpp"
#include "lib/restart/restart.hpp"

namespace lumora::restart {

Result<RestartResult> restart_codex_here() {
    WindowsToolRunner tools;
    return restart_with_tools(tools);
}

}  // namespace lumora::restart
