/*
 * Runs one program on Linux under a deadline, keeping the tail of its output, and also finds
 * programs on PATH and makes private folders. run_bounded builds the environment and argument
 * arrays, then forks a child that becomes its own process group leader. The child execs the
 * program with stdin on /dev/null and stdout and stderr on one pipe. The parent polls that pipe in
 * 50 ms rounds until the child exits, the deadline passes or enough() says to stop. While the
 * child runs, EndingSignals points the shared running_group at its group, so a terminating signal
 * to this process kills that group first.
 */
#include "codex_check/platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <stdlib.h>
#include <map>
#include <thread>

extern char** environ;

namespace lumora::codex_check {
namespace {

// Only the last 16384 bytes of combined output are kept.
constexpr std::size_t kOutputKept = 16 * 1024;
using Clock = std::chrono::steady_clock;

// The group running now, for the signal handler: a check ended by Ctrl+C or
// a kill ends what it started first.
std::atomic<pid_t> running_group{0};
// Each of these gets end_group_and_die while a program runs, with the earlier disposition saved at
// the same index in EndingSignals.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The group is killed through its negative pid, then the default disposition is restored and the
// same signal raised again, so this process ends as it would have without the handler.
extern "C" void end_group_and_die(int signal_number) {
    const pid_t group = running_group.load();
    // Zero means no program is running; kill(0, ...) would signal this process's own group, hence
    // the test.
    if (group > 0) ::kill(-group, SIGKILL);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Handlers for the time one program runs, and the earlier ones back after.
class EndingSignals {
public:
    // The group is published before the handlers go in, so a signal arriving right after
    // installation already finds it.
    explicit EndingSignals(pid_t group) {
        running_group.store(group);
        struct sigaction action {};
        action.sa_handler = end_group_and_die;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &action, &saved_[i]);
    }
    // Restores every saved disposition, then sets running_group back to zero.
    ~EndingSignals() {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &saved_[i], nullptr);
        running_group.store(0);
    }
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

private:
    struct sigaction saved_[std::size(kEndingSignals)] {};
};

// Appends, then drops the oldest bytes: with 16380 kept and 10 more read, the size 16390 exceeds
// 16384 and the first 6 bytes are erased.
void keep_tail(std::string& output, const char* data, std::size_t n) {
    output.append(data, n);
    if (output.size() > kOutputKept) output.erase(0, output.size() - kOutputKept);
}

// Ends the whole group: politely, then for good a second later.
void end_group(pid_t group, pid_t child, int* status) {
    ::kill(-group, SIGTERM);
    // Gives the group one second after SIGTERM, checking every 20 ms whether the child has been
    // reaped.
    const auto hard = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < hard) {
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

// started stays false when the pipe or fork fails. Otherwise output holds the tail, ended_by_us
// tells whether the deadline or enough() stopped it, and exit_code is the exit status.
RunOutcome run_bounded(const std::vector<std::string>& argv, const Environment& extra_env,
                       const std::filesystem::path& cwd, Clock::time_point deadline,
                       const std::function<bool()>& enough) {
    RunOutcome outcome;
    // A map merges the environment: this process's entries first, then extra_env overwrites equal
    // names; entries without '=' are dropped.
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
    // envp and argp point into env_text and args, so those vectors must stay alive until execve;
    // everything is built before fork.
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps both ends out of other programs; the copies dup2 makes on 1 and 2 do not
    // carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return outcome;
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const std::string folder = cwd.string();
    // Recorded before fork so the child can tell whether this parent died before PR_SET_PDEATHSIG
    // took hold.
    const pid_t parent = ::getpid();
    // fork, not posix_spawn: the child asks to be killed when this process
    // dies, even by SIGKILL. Only async-signal-safe calls before exec.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent is already gone, the death signal would never come, so the child quits.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(null_in, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        // 127 marks every setup failure in the child, a failed execve included; the parent sees it
        // as an ordinary exit code.
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (null_in >= 0) ::close(null_in);
    if (child < 0) {
        ::close(out[0]);
        return outcome;
    }
    // the parent sets the group too, so no signal can come before it exists
    ::setpgid(child, child);
    outcome.started = true;
    // Until return, SIGINT, SIGTERM or SIGHUP kill the child's group; the destructor restores the
    // handlers on every path out.
    const EndingSignals ending(child);

    int status = 0;
    bool open = true;
    while (true) {
        if (open) {
            pollfd p{out[0], POLLIN, 0};
            // poll also returns on hang-up; read then gives 0 and open turns false, after which
            // each round only sleeps 50 ms.
            if (::poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(out[0], buffer, sizeof buffer);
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
        // enough() is called about every 50 ms.
        if (Clock::now() >= deadline || enough()) {
            outcome.ended_by_us = true;
            end_group(child, child, &status);
            break;
        }
    }
    ::close(out[0]);
    // -1 when the child did not exit normally, as after the group's SIGTERM or SIGKILL.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

namespace {

// The first executable file named `name` in the PATH of this process.
std::filesystem::path find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    const std::string text = path;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The loop runs while start <= size, so a trailing empty field is visited too;
        // "/usr/bin::/bin" yields /usr/bin, an empty field that is skipped, then /bin.
        const std::size_t end = std::min(text.find(':', start), text.size());
        const std::string folder = text.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code ec;
        // A directory named codex fails the regular-file test and is passed over.
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

std::filesystem::path find_codex() { return find_on_path("codex"); }
const char* const kNoCodexMessage = "未找到 Codex（PATH 中没有 codex），未检查";

std::filesystem::path make_private_folder(const std::string& prefix) {
    namespace fs = std::filesystem;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path parent = fs::temp_directory_path();
    if (cache != nullptr && *cache == '/') parent = fs::path(cache) / "lumora";
    else if (home != nullptr && *home == '/') parent = fs::path(home) / ".cache" / "lumora";
    std::error_code ec;
    fs::create_directories(parent, ec);
    remove_abandoned(parent, prefix);
    // mkdtemp replaces the six X's in place, so pattern itself becomes the new folder's path.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};  // 0700: the copy holds the key
    return pattern;
}

}  // namespace lumora::codex_check
