#pragma once

// Restart of Codex: end its running processes, start it again and say what
// happened in a RestartResult.

#include <ostream>

#include "base/result.hpp"
#include "lib/restart/process_host.hpp"
#include "lib/restart/restart_result.hpp"
#include "lib/restart/tool_runner.hpp"

namespace lumora::restart {

// Restarts Codex with this platform's own means: the Windows tools on
// Windows, the current user's processes and a terminal window elsewhere.
// One restart runs at a time: a call made while one runs waits for it and
// answers its result (RestartGate).
Result<RestartResult> restart_codex();

// The Windows procedure over taskkill, tasklist, cmd and PowerShell.
Result<RestartResult> restart_with_tools(ToolRunner& tools);

// The Linux procedure over the current user's processes.
Result<RestartResult> restart_with_host(ProcessHost& host);

// The command-line front end's `restart`: prints the result as JSON on
// `out`, or the error text on `err`; gives the exit code (0 or 1).
int run_restart_command(std::ostream& out, std::ostream& err);

}  // namespace lumora::restart
