#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::restart {

// What a tool left behind when it ran to completion. Bytes as printed.
struct ToolOutput {
    int exit_code = 0;
    std::string out;
    std::string err;
};

// Where a launched program shows itself.
enum class Window {
    none,         // no console window (CREATE_NO_WINDOW)
    new_console,  // a console of its own (CREATE_NEW_CONSOLE)
};

// What a name on the search path turns out to be.
enum class ProgramKind {
    missing,   // nothing of that name
    windowed,  // a program that shows windows of its own (a desktop application)
    console,   // a console program, such as the Codex CLI's codex.exe
    script,    // a command script run by the command interpreter (npm's codex.cmd)
};

// The system tools the Windows procedure drives. Programs are named as the
// user would type them (`taskkill`, `cmd`, `codex`); every failure to start
// one is the operating system's own description of it.
class ToolRunner {
public:
    virtual ~ToolRunner() = default;

    // Runs a system tool to completion without a console window and
    // captures its standard output and standard error.
    virtual Result<ToolOutput> run(const std::string& program, const std::vector<std::string>& args) = 0;

    // Runs a system tool to completion without a console window, its
    // streams on the null device; how it ended is of no interest.
    virtual void run_quietly(const std::string& program, const std::vector<std::string>& args) = 0;

    // What the search path gives for `program`. Names are matched without
    // regard to letter case, as Windows does.
    virtual ProgramKind program_kind(const std::string& program) = 0;

    // Starts a program found on the search path and does not wait for it;
    // a command script runs through the command interpreter.
    virtual Status launch(const std::string& program, Window window) = 0;

    virtual void pause(std::chrono::milliseconds duration) = 0;
};

}  // namespace lumora::restart
