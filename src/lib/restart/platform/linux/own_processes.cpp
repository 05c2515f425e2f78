#include "lib/restart/platform/linux/own_processes.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/restart/platform/linux/os_error.hpp"

namespace lumora::restart {

namespace {

// How long killed processes get to disappear before Codex starts again.
constexpr std::chrono::milliseconds kAfterKillSignal{1000};

// A field of /proc/<pid>/stat after the name (3 is the state, 4 the
// parent, 5 the process group); -1 when unreadable.
long stat_field(long pid, int field) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(text.substr(name_end + 1));
    std::string value;
    for (int at = 3; at <= field && fields >> value; ++at) {
        if (at == field) return std::strtol(value.c_str(), nullptr, 10);
    }
    return -1;
}

// A process group this program started itself (the Codex check's turn) is
// not the user's Codex.
bool started_by_us(int pid) {
    const long group = stat_field(pid, 5);
    return group > 0 && stat_field(group, 4) == static_cast<long>(getpid());
}

bool is_own_named(int pid, std::string_view name) {
    if (started_by_us(pid)) return false;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream comm(dir + "/comm");
    std::string comm_name;
    if (!std::getline(comm, comm_name) || comm_name != name) return false;

    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            long real_uid = -1;
            fields >> real_uid;
            return fields && real_uid == static_cast<long>(getuid());
        }
    }
    return false;
}

class Pidfd {
public:
    explicit Pidfd(int fd) : fd_(fd) {}
    Pidfd(Pidfd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Pidfd& operator=(Pidfd&&) = delete;
    ~Pidfd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Signals the process; false when it has already exited.
Result<bool> send(const Pidfd& process, int signal) {
    if (pidfd_send_signal(process.get(), signal, nullptr, 0) == 0) return true;
    if (errno == ESRCH) return false;
    return fail(os_error_text(errno));
}

// Waits until every process has exited or the time is up; leaves in
// `processes` those still running.
void wait_for_exit(std::vector<Pidfd>& processes, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!processes.empty()) {
        std::vector<pollfd> fds;
        for (const Pidfd& p : processes) fds.push_back(pollfd{p.get(), POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return;
        std::vector<Pidfd> running;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) running.push_back(std::move(processes[i]));
        }
        processes = std::move(running);
    }
}

}  // namespace

Result<std::vector<int>> find_own_processes(std::string_view name) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return fail(os_error_text(errno));
    std::vector<int> pids;
    const int self = getpid();
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
        if (is_own_named(static_cast<int>(pid), name)) pids.push_back(static_cast<int>(pid));
    }
    closedir(proc);
    return pids;
}

Result<bool> end_own_processes(std::string_view name, const std::vector<int>& pids,
                               std::chrono::milliseconds grace) {
    std::vector<Pidfd> signalled;
    for (int pid : pids) {
        const int fd = pidfd_open(pid, 0);
        if (fd < 0) {
            if (errno == ESRCH) continue;
            return fail(os_error_text(errno));
        }
        Pidfd process(fd);
        // The id may have been reused since the scan; the pidfd now holds
        // whichever process has it, so that is the one to check.
        if (!is_own_named(pid, name)) continue;
        auto sent = send(process, SIGTERM);
        if (!sent) return std::move(sent).take_error();
        if (*sent) signalled.push_back(std::move(process));
    }
    const bool ended = !signalled.empty();

    wait_for_exit(signalled, grace);
    for (const Pidfd& process : signalled) {
        auto sent = send(process, SIGKILL);
        if (!sent) return std::move(sent).take_error();
    }
    wait_for_exit(signalled, kAfterKillSignal);
    return ended;
}

}  // namespace lumora::restart
