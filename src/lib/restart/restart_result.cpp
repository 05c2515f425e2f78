/*
 * Turns what a restart did into the reply: restart_result picks the outcome text from the two
 * flags, and to_json writes them in fixed key order.
 */
#include "lib/restart/restart_result.hpp"

namespace lumora::restart {

nlohmann::ordered_json to_json(const RestartResult& result) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["killed"] = result.killed;
    json["started"] = result.started;
    json["message"] = result.message;
    return json;
}

RestartResult restart_result(bool killed, bool started) {
    const char* message = nullptr;
    // A launch counts even without a kill; the text for killed alone asks the user to start the
    // program by hand.
    if (killed && started) {
        message = "已重启 ChatGPT/Codex，新配置已生效";
    } else if (started) {
        message = "已启动 ChatGPT/Codex，新配置已生效";
    } else if (killed) {
        message = "已结束旧进程，但未能自动启动；请手动打开 ChatGPT（Codex）桌面端";
    } else {
        message = "未检测到 ChatGPT/Codex 桌面端或 CLI；配置已写入，请手动启动";
    }
    return RestartResult{killed, started, message};
}

}  // namespace lumora::restart
