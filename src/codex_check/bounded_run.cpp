/*
 * Starts a program in a new process group, with standard input from /dev/null and standard output
 * and error sharing one pipe. It then alternates between reading that pipe and polling the child
 * until the child exits, the deadline passes or the caller's callback says enough. Only the last
 * 16 KiB of output are kept. A deadline or callback ending sends SIGTERM to the group and SIGKILL
 * a second later; after a normal exit the group gets SIGKILL for anything left running.
 * find_on_path walks PATH the way a shell does.
 */
#include "codex_check/bounded_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>

extern char** environ;

namespace lumora::codex_check {
namespace {

constexpr std::size_t kOutputKept = 16 * 1024;
using Clock = std::chrono::steady_clock;

// Appends, then drops the oldest bytes past the limit. Example: 16000 kept plus 4096 read gives
// 20096, so the first 3712 bytes are erased.
void keep_tail(std::string& output, const char* data, std::size_t n) {
    output.append(data, n);
    if (output.size() > kOutputKept) output.erase(0, output.size() - kOutputKept);
}

// Ends the whole group: politely, then for good a second later.
void end_group(pid_t group, pid_t child, int* status) {
    ::kill(-group, SIGTERM);
    // The child is polled every 20 ms for up to one second after SIGTERM.
    const auto hard = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < hard) {
        // If the leader exits in time, its status is already collected, so only the group's
        // remaining members need SIGKILL.
        if (::waitpid(child, status, WNOHANG) == child) {
            ::kill(-group, SIGKILL);  // what the program left behind
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-group, SIGKILL);
    ::waitpid(child, status, 0);
}

}  // namespace

RunOutcome run_bounded(const std::vector<std::string>& argv, const Environment& extra_env,
                       const std::filesystem::path& cwd, Clock::time_point deadline,
                       const std::function<bool()>& enough) {
    RunOutcome outcome;
    // The current environment goes into a map, then extra_env overwrites by name, so a variable
    // given in both takes the extra value. The result is sorted by name.
    std::map<std::string, std::string> env_map;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env_map[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : extra_env) env_map[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env_map) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    // argv is copied because posix_spawn needs mutable char pointers, and those point into these
    // strings.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    int out[2];
    // Both pipe ends are close-on-exec; the dup2 actions give the child copies without that flag
    // on descriptors 1 and 2.
    if (::pipe2(out, O_CLOEXEC) != 0) return outcome;
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null_in, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of 0 makes the child's pid its group id, so -child addresses the whole group
    // later.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (null_in >= 0) ::close(null_in);
    // A failed spawn returns started false with exit_code -1.
    if (rc != 0) {
        ::close(out[0]);
        return outcome;
    }
    outcome.started = true;

    int status = 0;
    bool open = true;
    while (true) {
        if (open) {
            pollfd p{out[0], POLLIN, 0};
            // Waits at most 50 ms, which sets how often waitpid and the enough callback run.
            if (::poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(out[0], buffer, sizeof buffer);
                // A read of 0 (end of file) or an error stops the reading; from then on the loop
                // only sleeps 50 ms per round.
                if (n > 0) keep_tail(outcome.output, buffer, static_cast<std::size_t>(n));
                else open = false;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::waitpid(child, &status, WNOHANG) == child) {
            ::kill(-child, SIGKILL);  // helpers it left behind end with it
            break;
        }
        // Checked only after waitpid, so a child that has already exited is reported as exiting on
        // its own, not as ended by us.
        if (Clock::now() >= deadline || enough()) {
            outcome.ended_by_us = true;
            end_group(child, child, &status);
            break;
        }
    }
    ::close(out[0]);
    // A signal death, including the SIGTERM or SIGKILL from end_group, gives -1.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Searches PATH left to right for a regular file the user may execute. Example: PATH "/a::/b"
// yields "/a", "", "/b", and the empty entry is skipped.
std::filesystem::path find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    const std::string text = path;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no colon left, find returns npos and end becomes the length; start then moves past
        // the length and the loop ends after this folder.
        const std::size_t end = std::min(text.find(':', start), text.size());
        const std::string folder = text.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace lumora::codex_check
