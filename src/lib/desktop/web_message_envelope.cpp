/*
 * Opens and answers the id-tagged envelopes used on channels without their own reply path.
 * Incoming text is limited in size and nesting before it is parsed, and a valid envelope yields
 * the call id and the inner bridge message text. Answers nest the reply as a JSON string, so the
 * page parses it a second time.
 */
#include "desktop/web_message_envelope.hpp"

#include "desktop/bridge_message.hpp"
#include "desktop/json_nesting.hpp"

namespace lumora::desktop {
namespace {

// A message at the bridge's own limit, every character escaped as \uXXXX.
constexpr std::size_t max_envelope_bytes = 6 * max_bridge_message_bytes + 1024;

std::string ascii_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<EnvelopedCall> open_envelope(std::string_view text) {
    // The size check comes first, so oversized text is never scanned for nesting or parsed.
    if (text.size() > max_envelope_bytes) {
        return fail("bridge message too large");
    }
    if (json_nesting_exceeds(text)) {
        return fail("bridge message nested too deeply");
    }
    // `allow_exceptions` is false, so malformed text gives a discarded value instead of throwing.
    const nlohmann::json envelope = nlohmann::json::parse(text, nullptr, false);
    if (envelope.is_discarded() || !envelope.is_object()) {
        return fail("bridge envelope must be a JSON object");
    }
    const auto id = envelope.find("id");
    const auto message = envelope.find("message");
    if (id == envelope.end() || !id->is_number_integer() || message == envelope.end() || !message->is_string()) {
        return fail("bridge envelope needs an integer `id` and a string `message`");
    }
    return EnvelopedCall{id->get<std::int64_t>(), message->get<std::string>()};
}

std::string envelope_answer(std::int64_t id, const Reply& reply) {
    nlohmann::ordered_json answer{{"id", id}};
    if (reply.ok()) {
        // The reply is serialized to text and stored as a string field, not as nested JSON.
        answer["reply"] = ascii_json(reply.value());
    } else {
        answer["error"] = reply.error();
    }
    // ordered_json keeps `id` first, and the whole answer is ASCII-escaped again.
    return ascii_json(answer);
}

}  // namespace lumora::desktop
