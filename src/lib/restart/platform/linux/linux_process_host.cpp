/*
 * Answers the process host's questions on Linux from settings read once from the environment.
 * Programs are searched on PATH's absolute entries, and a terminal comes from TERMINAL or the
 * system default. Finding, ending and starting processes are passed on to the /proc, pidfd and
 * detached-launch helpers.
 */
#include "lib/restart/platform/linux/linux_process_host.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "lib/restart/platform/linux/detached_launch.hpp"
#include "lib/restart/platform/linux/own_processes.hpp"

namespace lumora::restart {

namespace {

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// stat follows links, so a link to a regular file counts. access checks execute rights for the
// real user.
bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

HostSettings HostSettings::from_environment() {
    HostSettings settings;
    settings.search_path = environment_value("PATH");
    settings.terminal = environment_value("TERMINAL");
    // Either variable being set and non-empty is taken as a display being present.
    settings.has_display = !environment_value("DISPLAY").empty() || !environment_value("WAYLAND_DISPLAY").empty();
    return settings;
}

LinuxProcessHost::LinuxProcessHost(HostSettings settings) : settings_(std::move(settings)) {}

Result<std::vector<int>> LinuxProcessHost::find_processes(std::string_view name) {
    return find_own_processes(name);
}

Result<bool> LinuxProcessHost::end_processes(std::string_view name, const std::vector<int>& pids) {
    return end_own_processes(name, pids, settings_.grace);
}

std::optional<std::filesystem::path> LinuxProcessHost::find_program(std::string_view name) {
    const std::string& search_path = settings_.search_path;
    std::size_t start = 0;
    // The <= lets a trailing empty entry be visited. For "/usr/bin::bin" only /usr/bin is ever
    // searched, and an empty PATH finds nothing.
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string::npos) end = search_path.size();
        const std::filesystem::path dir = search_path.substr(start, end - start);
        // Empty and relative entries would search the working folder.
        if (dir.is_absolute() && is_executable_file(dir / name)) return dir / name;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> LinuxProcessHost::find_terminal() {
    // Without a display no terminal is offered, even when TERMINAL is set.
    if (!settings_.has_display) return std::nullopt;
    if (!settings_.terminal.empty()) {
        const std::filesystem::path terminal = settings_.terminal;
        if (terminal.is_absolute()) {
            if (is_executable_file(terminal)) return terminal;
        } else if (!terminal.has_parent_path()) {
            if (auto found = find_program(settings_.terminal)) return found;
        }
    }
    // Debian's alternative for the installed terminal; it takes `-e`.
    return find_program("x-terminal-emulator");
}

Status LinuxProcessHost::launch(const std::filesystem::path& program, const std::vector<std::string>& args) {
    return launch_detached(program, args);
}

void LinuxProcessHost::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace lumora::restart
