#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::desktop {

// Larger messages are refused before parsing: the biggest real one is a
// model list of a few kilobytes.
inline constexpr std::size_t max_bridge_message_bytes = 1024 * 1024;

// One call from the page: a command or shell service name and its
// argument object (empty when the page sent none).
struct BridgeMessage {
    std::string name;
    nlohmann::json args;
};

// Reads the JSON text the page posted; every malformed message becomes
// an error text that rejects the page's promise.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

}  // namespace lumora::desktop
