#pragma once

#include <chrono>
#include <string>

#include "lib/restart/process_host.hpp"

namespace lumora::restart {

// What the host reads from the environment, once.
struct HostSettings {
    std::string search_path;  // PATH
    std::string terminal;     // TERMINAL: the user's own choice comes first
    bool has_display = false; // DISPLAY or WAYLAND_DISPLAY is set
    // Between SIGTERM and SIGKILL: time for Codex to save its session.
    std::chrono::milliseconds grace{2000};

    static HostSettings from_environment();
};

class LinuxProcessHost final : public ProcessHost {
public:
    explicit LinuxProcessHost(HostSettings settings);

    Result<std::vector<int>> find_processes(std::string_view name) override;
    Result<bool> end_processes(std::string_view name, const std::vector<int>& pids) override;
    std::optional<std::filesystem::path> find_program(std::string_view name) override;
    std::optional<std::filesystem::path> find_terminal() override;
    Status launch(const std::filesystem::path& program, const std::vector<std::string>& args) override;
    void pause(std::chrono::milliseconds duration) override;

private:
    HostSettings settings_;
};

}  // namespace lumora::restart
