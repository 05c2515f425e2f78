#include "lib/restart/platform/linux/detached_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/restart/platform/linux/os_error.hpp"

namespace lumora::restart {

namespace {

// How long a started program is watched: one that ends within it with a
// failure status (a terminal that cannot open its window) did not start.
constexpr long kWatchMilliseconds = 500;
constexpr long kWatchStepNanoseconds = 10'000'000;

// What the children tell the caller through the report pipe; nothing at
// all when the program started and kept running or ended well.
struct Report {
    enum Kind : int { exec_failed, ended } kind;
    int value;  // errno for exec_failed, the wait status for ended
};

void send_report(int fd, Report report) {
    ssize_t written = write(fd, &report, sizeof report);
    (void)written;
}

long monotonic_milliseconds() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

// Runs in the forked middle child: waits a bounded while for the program
// and reports an end with a failure status. Async-signal-safe calls only.
void watch_start(pid_t child, int report_fd) {
    const long deadline = monotonic_milliseconds() + kWatchMilliseconds;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) send_report(report_fd, {Report::ended, status});
            return;
        }
        if (done < 0 && errno != EINTR) return;
        if (monotonic_milliseconds() >= deadline) return;
        const timespec step{0, kWatchStepNanoseconds};
        nanosleep(&step, nullptr);
    }
}

std::string ended_text(int status) {
    if (WIFEXITED(status)) return "ended at once with exit status " + std::to_string(WEXITSTATUS(status));
    const int signal = WTERMSIG(status);
    const char* name = strsignal(signal);
    return "ended at once by signal " + std::to_string(signal) + (name != nullptr ? " (" + std::string(name) + ")" : "");
}

// Runs in the forked grandchild: only async-signal-safe calls from here on.
[[noreturn]] void exec_child(const char* path, char* const* argv, int report_fd) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        if (null_fd > STDERR_FILENO) close(null_fd);
    }
    // Everything else we hold closes at exec; the report pipe already does.
    close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);

    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);

    execv(path, argv);
    send_report(report_fd, {Report::exec_failed, errno});
    _exit(127);
}

}  // namespace

Status launch_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // Everything the children use is built before fork: they may not allocate.
    const std::string path = program.string();
    const std::string name = program.filename().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(errno));

    const pid_t middle = fork();
    if (middle < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return fail(os_error_text(error));
    }
    if (middle == 0) {
        close(report[0]);
        setsid();
        // Our own SIGCHLD handling must not reap the program before we can.
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &default_action, nullptr);
        const pid_t child = fork();
        if (child == 0) exec_child(path.c_str(), argv.data(), report[1]);
        if (child < 0) {
            send_report(report[1], {Report::exec_failed, errno});
        } else {
            watch_start(child, report[1]);
        }
        _exit(0);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when the program runs on. A failed
    // exec also ends the program, so the first report is the one to tell.
    Report report_read{};
    ssize_t got = 0;
    do {
        got = read(report[0], &report_read, sizeof report_read);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got != static_cast<ssize_t>(sizeof report_read)) return {};
    if (report_read.kind == Report::exec_failed) return fail(os_error_text(report_read.value));
    return fail(ended_text(report_read.value));
}

}  // namespace lumora::restart
