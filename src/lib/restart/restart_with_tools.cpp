// The Windows procedure: end Codex with taskkill, then start it again from
// the Store, from the search path, or as the command-line tool.
#include <array>
#include <initializer_list>
#include <string_view>

#include "lib/restart/restart.hpp"
#include "lib/restart/tool_text.hpp"

namespace lumora::restart {

namespace {

using std::chrono::milliseconds;

// taskkill matches image names without regard to case, so the second of
// "Codex.exe" and "codex.exe" normally finds nothing left.
constexpr std::array<std::string_view, 3> kImages = {"ChatGPT.exe", "Codex.exe", "codex.exe"};
constexpr std::string_view kStoreTarget = "shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App";
constexpr std::string_view kProtocolTarget = "codex:";
constexpr milliseconds kAfterKill{400};
constexpr milliseconds kAfterStoreLaunch{700};

bool contains(const std::string& text, std::string_view needle) {
    return text.find(needle) != std::string::npos;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles) {
        if (contains(text, needle)) return true;
    }
    return false;
}

// True when the image was ended, false when it was not running.
Result<bool> end_image(ToolRunner& tools, std::string_view image) {
    const std::string name(image);
    auto run = tools.run("taskkill", {"/IM", name, "/F"});
    if (!run) return fail("无法执行 taskkill (" + name + "): " + run.error());

    const std::string text = lowercase_text(run->out) + lowercase_text(run->err);
    // "could not be terminated" is taskkill's refusal, not a success.
    const bool terminated = contains(text, "terminated") && !contains(text, "could not be terminated");
    if (run->exit_code == 0 || terminated || contains_any(text, {"success", "已终止"})) return true;
    // Any output naming the image (an access-denied report, say) means there
    // is nothing of ours to end.
    if (contains_any(text, {"not found", "not running", "没有找到", "无法访问", "could not find"}) ||
        contains(text, lowercase_text(name))) {
        return false;
    }
    std::string detail = trimmed_text(run->err);
    if (detail.empty()) detail = trimmed_text(run->out);
    return fail("结束 " + name + " 失败: " + detail);
}

bool chatgpt_running(ToolRunner& tools) {
    auto run = tools.run("tasklist", {"/FI", "IMAGENAME eq ChatGPT.exe", "/NH"});
    return run && contains(lowercase_text(run->out), "chatgpt.exe");
}

bool store_app_present(ToolRunner& tools) {
    auto run = tools.run("powershell", {"-NoProfile", "-Command", "(Get-AppxPackage -Name OpenAI.Codex) -ne $null"});
    return run && run->exit_code == 0 && contains(lowercase_text(run->out), "true");
}

// Opens a shell target through `start`; the running check decides whether
// it brought the desktop application up.
bool open_and_check(ToolRunner& tools, std::string_view target) {
    tools.run_quietly("cmd", {"/C", "start", "", std::string(target)});
    tools.pause(kAfterStoreLaunch);
    return chatgpt_running(tools);
}

Result<bool> on_search_path(ToolRunner& tools, const std::string& program) {
    auto run = tools.run("cmd", {"/C", "where", program});
    if (!run) return Error{run.error()};
    return run->exit_code == 0;
}

Result<bool> start_codex(ToolRunner& tools) {
    if (store_app_present(tools)) {
        if (open_and_check(tools, kStoreTarget) || open_and_check(tools, kProtocolTarget)) return true;
    }
    // `where` ignores letter case, so "Codex" also finds the CLI's codex.exe
    // or codex.cmd; only a windowed program may be started without a console.
    for (const char* program : {"ChatGPT", "Codex"}) {
        auto found = on_search_path(tools, program);
        if (found && *found && tools.program_kind(program) == ProgramKind::windowed &&
            tools.launch(program, Window::none)) {
            return true;
        }
    }
    auto found = on_search_path(tools, "codex");
    if (!found) return fail("无法查找 codex CLI: " + found.error());
    if (!*found) return false;
    auto launched = tools.launch("codex", Window::new_console);
    if (!launched) return fail("启动 Codex CLI 失败: " + launched.error());
    return true;
}

}  // namespace

Result<RestartResult> restart_with_tools(ToolRunner& tools) {
    bool killed = false;
    for (std::string_view image : kImages) {
        auto ended = end_image(tools, image);
        if (!ended) return std::move(ended).take_error();
        killed = killed || *ended;
    }
    if (killed) tools.pause(kAfterKill);

    auto started = start_codex(tools);
    if (!started) return std::move(started).take_error();
    return restart_result(killed, *started);
}

}  // namespace lumora::restart
