#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace lumora::restart {

// Ids of the processes whose name (/proc/<pid>/comm) is exactly `name` and
// whose real user is ours. This process itself is left out, and so is a
// process group it started (the Codex check's turn).
Result<std::vector<int>> find_own_processes(std::string_view name);

// Sends SIGTERM to each of them, waits up to `grace` for them to exit and
// sends SIGKILL to the rest. Each process is pinned by a pidfd and checked
// again before it is signalled, so a reused id is never hit. True when at
// least one was signalled.
Result<bool> end_own_processes(std::string_view name, const std::vector<int>& pids,
                               std::chrono::milliseconds grace);

}  // namespace lumora::restart
