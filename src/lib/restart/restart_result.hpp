#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lumora::restart {

// What restart_codex did; the page shows only `message`.
struct RestartResult {
    bool killed = false;   // at least one Codex process was ended
    bool started = false;  // the desktop application or the command-line tool was launched
    std::string message;
};

// The reply with its keys in the order killed, started, message.
nlohmann::ordered_json to_json(const RestartResult& result);

// The result for what happened, with the matching outcome text.
RestartResult restart_result(bool killed, bool started);

}  // namespace lumora::restart
