/*
 * Drives restart_with_host over FakeHost, which records each call it gets as a short text in
 * host.calls, so every test checks both the result and the exact order of calls. The cases cover a
 * full end-then-launch, the outcomes that finish without an error, and the listing, ending and
 * launching failures that each return at once. kFindAll is the lookup of the three names in the
 * order they are searched.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lib/restart/restart.hpp"
#include "restart/fake_host.hpp"

namespace lumora::restart {
namespace {

const std::vector<std::string> kFindAll = {"find ChatGPT", "find Codex", "find codex"};
const std::string kLaunch = "launch /usr/bin/x-terminal-emulator -e /usr/bin/codex";

// first is taken by value, so appending to it leaves a constant such as kFindAll unchanged.
std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

TEST(RestartWithHost, EndsThenOpensCodexInATerminal) {
    FakeHost host;
    host.running["codex"] = {41, 42};
    const auto result = restart_with_host(host);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->killed);
    EXPECT_TRUE(result->started);
    EXPECT_EQ(result->message, "已重启 ChatGPT/Codex，新配置已生效");
    // Both pids of one name go to a single end call, and the pause comes after that end call. The
    // launch runs codex through the terminal the host reports, passed after -e.
    EXPECT_EQ(host.calls, then(kFindAll, {"end codex 41 42", "pause 400", "which codex", "terminal", kLaunch}));
}

TEST(RestartWithHost, OutcomesWithoutErrors) {
    struct Case {
        const char* name;
        bool running;
        bool already_gone;
        bool codex;
        bool terminal;
        bool killed;
        bool started;
        const char* message;
    };
    const Case cases[] = {
        {"nothing installed", false, false, false, true, false, false,
         "未检测到 ChatGPT/Codex 桌面端或 CLI；配置已写入，请手动启动"},
        {"not running, started", false, false, true, true, false, true, "已启动 ChatGPT/Codex，新配置已生效"},
        {"ended, no terminal window to open", true, false, true, false, true, false,
         "已结束旧进程，但未能自动启动；请手动打开 ChatGPT（Codex）桌面端"},
        {"ended, tool gone from the path", true, false, false, true, true, false,
         "已结束旧进程，但未能自动启动；请手动打开 ChatGPT（Codex）桌面端"},
        {"exited before it could be ended", true, true, true, true, false, true,
         "已启动 ChatGPT/Codex，新配置已生效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        if (c.running) host.running["Codex"] = {7};
        host.already_gone = c.already_gone;
        if (!c.codex) host.codex.reset();
        if (!c.terminal) host.terminal.reset();
        const auto result = restart_with_host(host);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->killed, c.killed);
        EXPECT_EQ(result->started, c.started);
        EXPECT_EQ(result->message, c.message);
        // The pause follows killed, not running: a process already gone when it is ended gives
        // killed false and no pause.
        const bool paused = std::find(host.calls.begin(), host.calls.end(), "pause 400") != host.calls.end();
        EXPECT_EQ(paused, c.killed);
    }
}

TEST(RestartWithHost, ErrorsStopAtOnce) {
    {
        FakeHost host;
        host.list_error = "No such file or directory (os error 2)";
        const auto result = restart_with_host(host);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "无法列出进程 (ChatGPT): No such file or directory (os error 2)");
        // Listing failed for the first name, so no later name is searched.
        EXPECT_EQ(host.calls, std::vector<std::string>{"find ChatGPT"});
    }
    {
        FakeHost host;
        host.running["Codex"] = {7};
        host.end_error = "Operation not permitted (os error 1)";
        const auto result = restart_with_host(host);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "结束 Codex 失败: Operation not permitted (os error 1)");
        // An end call follows the lookup of its own name, so this failure stops the run before
        // "codex" is searched and before anything is launched.
        EXPECT_EQ(host.calls, (std::vector<std::string>{"find ChatGPT", "find Codex", "end Codex 7"}));
    }
    {
        FakeHost host;
        host.launch_error = "Permission denied (os error 13)";
        const auto result = restart_with_host(host);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "启动 Codex CLI 失败: Permission denied (os error 13)");
        // With nothing running there is no end call and no pause, and the launch failure becomes
        // the error rather than a result with started false.
        EXPECT_EQ(host.calls, then(kFindAll, {"which codex", "terminal", kLaunch}));
    }
}

}  // namespace
}  // namespace lumora::restart
