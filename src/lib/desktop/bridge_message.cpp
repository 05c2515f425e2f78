/*
 * Turns the text a page posted into a call name and an argument object. Oversized and deeply
 * nested text is refused before parsing, then invalid JSON, non-objects, a missing or empty
 * command and non-object arguments, each with its own error text.
 */
#include "desktop/bridge_message.hpp"

#include "desktop/json_nesting.hpp"

namespace lumora::desktop {

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    if (text.size() > max_bridge_message_bytes) {
        return fail("bridge message too large");
    }
    if (json_nesting_exceeds(text)) {
        return fail("bridge message nested too deeply");
    }
    // Parsed without exceptions: malformed text yields a discarded value instead of throwing.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded()) {
        return fail("bridge message is not valid JSON");
    }
    if (!message.is_object()) {
        return fail("bridge message must be an object");
    }
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
        return fail("bridge message has no command name");
    }
    nlohmann::json args = nlohmann::json::object();
    // A missing "args" and a null one both leave the empty object.
    if (const auto found = message.find("args"); found != message.end() && !found->is_null()) {
        if (!found->is_object()) {
            return fail("arguments of `" + command->get<std::string>() + "` must be an object");
        }
        args = std::move(*found);
    }
    return BridgeMessage{command->get<std::string>(), std::move(args)};
}

}  // namespace lumora::desktop
