#pragma once

#include "lib/restart/tool_runner.hpp"

namespace lumora::restart {

// The real tools. System tools are taken from the system folder and other
// programs from the search path, never from the working folder.
class WindowsToolRunner final : public ToolRunner {
public:
    Result<ToolOutput> run(const std::string& program, const std::vector<std::string>& args) override;
    void run_quietly(const std::string& program, const std::vector<std::string>& args) override;
    ProgramKind program_kind(const std::string& program) override;
    Status launch(const std::string& program, Window window) override;
    void pause(std::chrono::milliseconds duration) override;
};

}  // namespace lumora::restart
