#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/restart/process_host.hpp"

namespace lumora::restart {

// A system with scripted answers that records what was asked of it.
class FakeHost final : public ProcessHost {
public:
    std::map<std::string, std::vector<int>> running;  // by name
    std::string list_error;                           // find_processes fails when set
    std::string end_error;                            // end_processes fails when set
    bool already_gone = false;                        // end_processes finds nothing left
    std::optional<std::filesystem::path> codex = "/usr/bin/codex";
    std::optional<std::filesystem::path> terminal = "/usr/bin/x-terminal-emulator";
    std::string launch_error;
    std::vector<std::string> calls;
    std::function<void()> on_pause;  // runs in each pause, to hold a restart midway

    Result<std::vector<int>> find_processes(std::string_view name) override {
        calls.push_back("find " + std::string(name));
        if (!list_error.empty()) return fail(list_error);
        return running[std::string(name)];
    }
    Result<bool> end_processes(std::string_view name, const std::vector<int>& pids) override {
        std::string call = "end " + std::string(name);
        // Appended, not " " + text: GCC 12 at -O3 misreads that as an
        // overlapping copy (-Wrestrict, GCC bug 105651).
        for (int pid : pids) call.append(" ").append(std::to_string(pid));
        calls.push_back(call);
        if (!end_error.empty()) return fail(end_error);
        return !already_gone;
    }
    std::optional<std::filesystem::path> find_program(std::string_view name) override {
        calls.push_back("which " + std::string(name));
        return codex;
    }
    std::optional<std::filesystem::path> find_terminal() override {
        calls.push_back("terminal");
        return terminal;
    }
    Status launch(const std::filesystem::path& program, const std::vector<std::string>& args) override {
        std::string call = "launch " + program.string();
        for (const std::string& arg : args) call += " " + arg;
        calls.push_back(call);
        if (!launch_error.empty()) return fail(launch_error);
        return {};
    }
    void pause(std::chrono::milliseconds duration) override {
        calls.push_back("pause " + std::to_string(duration.count()));
        if (on_pause) on_pause();
    }
};

}  // namespace lumora::restart
