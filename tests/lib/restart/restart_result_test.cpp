/*
 * Checks that restart_result copies both flags and gives each of the four killed/started pairs its
 * own message, and that to_json writes the keys in the order killed, started, message.
 */
#include <gtest/gtest.h>

#include "lib/restart/restart_result.hpp"

namespace lumora::restart {
namespace {

TEST(RestartResult, EachOutcomeHasItsMessage) {
    struct Case {
        bool killed;
        bool started;
        const char* message;
    };
    const Case cases[] = {
        {true, true, "已重启 ChatGPT/Codex，新配置已生效"},
        {false, true, "已启动 ChatGPT/Codex，新配置已生效"},
        {true, false, "已结束旧进程，但未能自动启动；请手动打开 ChatGPT（Codex）桌面端"},
        {false, false, "未检测到 ChatGPT/Codex 桌面端或 CLI；配置已写入，请手动启动"},
    };
    for (const Case& c : cases) {
        const RestartResult result = restart_result(c.killed, c.started);
        EXPECT_EQ(result.killed, c.killed);
        EXPECT_EQ(result.started, c.started);
        EXPECT_EQ(result.message, c.message);
    }
}

// dump() is compared as one exact string, so a reordered key fails even though the JSON would mean
// the same.
TEST(RestartResult, JsonKeepsKeyOrder) {
    const RestartResult result{true, false, "x"};
    EXPECT_EQ(to_json(result).dump(), R"({"killed":true,"started":false,"message":"x"})");
}

}  // namespace
}  // namespace lumora::restart
