#pragma once

// Runs a check in a child process without root's power to ignore
// permission bits, so tests of read-only folders and unreadable files hold
// when the suite runs as root (as CI does).

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace lumora::testing {

inline constexpr uid_t kNobody = 65534;

// Hands a tree to the user the child will run as.
inline void give_to_child_user(const std::filesystem::path& root) {
    if (::geteuid() != 0) return;
    (void)::chown(root.c_str(), kNobody, kNobody);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        (void)::lchown(it->path().c_str(), kNobody, kNobody);
    }
}

// Runs `body` in a forked child (as "nobody" when we are root) and returns
// the text it produced.
inline std::string run_unprivileged(const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
        const std::string text = body();
        (void)!::write(pipe_ends[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

}  // namespace lumora::testing
