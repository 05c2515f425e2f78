#pragma once
// Runs a program with a deadline: it and everything it starts (its own
// process group) end by the deadline, or as soon as the caller has seen
// enough. If this process is ended by SIGINT, SIGTERM or SIGHUP meanwhile,
// the group ends first; if it is killed outright, the program is (the
// kernel's parent-death signal). Linux.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumora::codex_check {

struct RunOutcome {
    bool started = false;
    bool ended_by_us = false;  // the deadline came, or `enough` said so
    int exit_code = -1;        // -1 when ended by a signal
    std::string output;        // standard output and error, the last 16 KiB
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// `argv[0]` is a path. `extra_env` is added to this process's environment.
// `enough` is asked every 50 ms.
RunOutcome run_bounded(const std::vector<std::string>& argv, const Environment& extra_env,
                       const std::filesystem::path& cwd, std::chrono::steady_clock::time_point deadline,
                       const std::function<bool()>& enough);

// The first executable file named `name` in the PATH of this process.
std::filesystem::path find_on_path(const std::string& name);

}  // namespace lumora::codex_check
