#include "lib/restart/platform_restart.hpp"
#include "lib/restart/restart.hpp"
#include "lib/restart/restart_gate.hpp"

namespace lumora::restart {

Result<RestartResult> restart_codex() {
    // The start-up restart and the one after an install may be asked for
    // at once, from different workers.
    static RestartGate gate;
    return gate.run(restart_codex_here);
}

}  // namespace lumora::restart
