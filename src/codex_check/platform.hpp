#pragma once
// What differs per platform (platform/linux/, platform/windows/): running
// Codex with a deadline, finding the Codex the user runs, and where the
// temporary home goes.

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

// Runs a program with a deadline: it and everything it starts end by the
// deadline, or as soon as the caller has seen enough. On Linux it runs in
// its own process group (SIGTERM, then SIGKILL a second later); if this
// process is ended by SIGINT, SIGTERM or SIGHUP meanwhile, the group ends
// first, and if it is killed outright, the program is (the kernel's
// parent-death signal). On Windows it runs in a job object that is
// terminated, and that ends with this process (kill on close).
// `argv[0]` is a path (on Windows a .cmd or .bat runs through cmd.exe).
// `extra_env` is added to this process's environment. `enough` is asked
// every 50 ms.
RunOutcome run_bounded(const std::vector<std::string>& argv, const Environment& extra_env,
                       const std::filesystem::path& cwd, std::chrono::steady_clock::time_point deadline,
                       const std::function<bool()>& enough);

// The Codex the user runs: the `codex` on PATH (on Windows as PATHEXT
// names it, codex.exe or npm's codex.cmd), else on Windows the desktop
// app's own. Empty when there is none.
std::filesystem::path find_codex();
// What the report says when find_codex() found none: where it looked.
extern const char* const kNoCodexMessage;

// A new folder that only this user can read, under the user's cache folder
// (not the system's temporary folder: Codex 0.177 skips part of its set-up
// for a home under /tmp), named `prefix` and a random part; empty on
// failure. A check ended by a signal leaves its folder (with a copy of the
// key) behind; those older than any check can run are removed first.
std::filesystem::path make_private_folder(const std::string& prefix);

// Shared: removes the folders named `prefix`… in `parent` older than 15
// minutes.
void remove_abandoned(const std::filesystem::path& parent, const std::string& prefix);

}  // namespace lumora::codex_check
