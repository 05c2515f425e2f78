#pragma once

#include "base/result.hpp"
#include "lib/restart/restart_result.hpp"

namespace lumora::restart {

// One run of this platform's restart procedure, unguarded: restart_codex
// lets one run at a time.
Result<RestartResult> restart_codex_here();

}  // namespace lumora::restart
