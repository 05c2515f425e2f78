#include "lib/restart/platform/linux/detached_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/restart/platform/linux/os_error.hpp"

namespace lumora::restart {

namespace {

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
    const int error = errno;
    ssize_t written = write(report_fd, &error, sizeof error);
    (void)written;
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
        const pid_t child = fork();
        if (child == 0) exec_child(path.c_str(), argv.data(), report[1]);
        if (child < 0) {
            const int error = errno;
            ssize_t written = write(report[1], &error, sizeof error);
            (void)written;
        }
        _exit(0);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when exec succeeds.
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) return fail(os_error_text(error));
    return {};
}

}  // namespace lumora::restart
