#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace lumora::restart {

// What the Linux procedure needs of the system: the current user's
// processes, the search path, a terminal and the clock. Failures are the
// operating system's own description.
class ProcessHost {
public:
    virtual ~ProcessHost() = default;

    // Ids of the current user's processes whose executable name is exactly
    // `name`; never another user's.
    virtual Result<std::vector<int>> find_processes(std::string_view name) = 0;

    // Asks those processes to end and forces the ones that stay; true when
    // at least one of them was still there to end.
    virtual Result<bool> end_processes(std::string_view name, const std::vector<int>& pids) = 0;

    // An executable file of that name in a folder of the search path.
    virtual std::optional<std::filesystem::path> find_program(std::string_view name) = 0;

    // The terminal emulator to open a new window with, when the session
    // has a display and one is installed.
    virtual std::optional<std::filesystem::path> find_terminal() = 0;

    // Starts a program in a session of its own without waiting for it.
    virtual Status launch(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;

    virtual void pause(std::chrono::milliseconds duration) = 0;
};

}  // namespace lumora::restart
