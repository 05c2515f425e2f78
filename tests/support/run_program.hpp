/*
 * Forks a child wired to three pipes, applies the extra variables over the inherited environment
 * and runs argv[0] by path with execv, exiting 127 if that fails. The parent writes all of the
 * input and closes the pipe so the child sees end of input, then polls stdout and stderr until
 * both close. If nothing arrives for silence_ms, the child is killed. The parent then reaps the
 * child and reports its exit code, or -1 when a signal ended it.
 */
#pragma once

// Runs a program to completion with given standard input and extra
// environment, capturing its output and exit code.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace lumora::testing {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A program silent for `silence_ms` with its output still open counts as stuck.
inline ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input,
                              const std::map<std::string, std::string>& env = {}, int silence_ms = 10000) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) || ::pipe(out_pipe) || ::pipe(err_pipe)) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // Every original pipe end is closed in the child, so the parent sees end of output once
        // the child's own copies close.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    (void)!::write(in_pipe[1], input.data(), input.size());
    ::close(in_pipe[1]);
    ProgramRun run;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_count = 2;
    // poll returning 0 means silence_ms passed with no output, which ends the loop with pipes
    // still open.
    while (open_count > 0 && ::poll(fds, 2, silence_ms) > 0) {
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too: a closed pipe is read once more, returns 0 and is then closed
            // here.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // Silent for the whole poll timeout with its output still open: stuck.
    if (open_count > 0) ::kill(child, SIGKILL);
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace lumora::testing
