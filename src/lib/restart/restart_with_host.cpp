// The Linux procedure: end the current user's Codex processes, then open
// the command-line tool again in a new terminal window.
#include <array>
#include <string_view>

#include "lib/restart/restart.hpp"

namespace lumora::restart {

namespace {

// The desktop names of the Windows build without ".exe", then the tool.
constexpr std::array<std::string_view, 3> kNames = {"ChatGPT", "Codex", "codex"};
constexpr std::chrono::milliseconds kAfterKill{400};

Result<bool> end_named(ProcessHost& host, std::string_view name) {
    auto pids = host.find_processes(name);
    if (!pids) return fail("无法列出进程 (" + std::string(name) + "): " + pids.error());
    if (pids->empty()) return false;
    auto ended = host.end_processes(name, *pids);
    if (!ended) return fail("结束 " + std::string(name) + " 失败: " + ended.error());
    return *ended;
}

Result<bool> start_codex(ProcessHost& host) {
    const auto codex = host.find_program("codex");
    if (!codex) return false;
    // The tool is interactive: without a terminal window to run in there is
    // nothing useful to start.
    const auto terminal = host.find_terminal();
    if (!terminal) return false;
    auto launched = host.launch(*terminal, {"-e", codex->string()});
    if (!launched) return fail("启动 Codex CLI 失败: " + launched.error());
    return true;
}

}  // namespace

Result<RestartResult> restart_with_host(ProcessHost& host) {
    bool killed = false;
    for (std::string_view name : kNames) {
        auto ended = end_named(host, name);
        if (!ended) return std::move(ended).take_error();
        killed = killed || *ended;
    }
    if (killed) host.pause(kAfterKill);

    auto started = start_codex(host);
    if (!started) return std::move(started).take_error();
    return restart_result(killed, *started);
}

}  // namespace lumora::restart
