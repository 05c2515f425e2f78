/*
 * Checks the bridge envelope codec. open_envelope splits a page's JSON text into an integer id and
 * a string message. envelope_answer wraps a reply or a failure under that same id. Any other
 * shape, nesting that is too deep, or text that is too large is refused with a fixed error text.
 */
#include "desktop/web_message_envelope.hpp"

#include <gtest/gtest.h>

namespace lumora::desktop {
namespace {

TEST(WebMessageEnvelope, CallsOpenToTheirIdAndMessageAndAnswersCarryTheSameId) {
    auto call = open_envelope(R"({"id":7,"message":"{\"command\":\"store.get\"}"})");
    ASSERT_TRUE(call.ok()) << call.error();
    EXPECT_EQ(call->id, 7);
    EXPECT_EQ(call->message, R"({"command":"store.get"})");

    EXPECT_EQ(envelope_answer(7, Reply(nlohmann::ordered_json{{"b", 1}, {"a", "é"}})),
              R"({"id":7,"reply":"{\"b\":1,\"a\":\"\\u00e9\"}"})");
    EXPECT_EQ(envelope_answer(8, Reply(fail("`process.exit` is not allowed"))),
              R"({"id":8,"error":"`process.exit` is not allowed"})");
}

TEST(WebMessageEnvelope, AnythingElseIsRefused) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"not json", "bridge envelope must be a JSON object"},
        {R"(["id",1])", "bridge envelope must be a JSON object"},
        {R"({"message":"{}"})", "bridge envelope needs an integer `id` and a string `message`"},
        {R"({"id":"1","message":"{}"})", "bridge envelope needs an integer `id` and a string `message`"},
        {R"({"id":1,"message":{"command":"x"}})", "bridge envelope needs an integer `id` and a string `message`"},
        {R"({"id":1,"message":"{}","deep":)" + std::string(100, '[') + std::string(100, ']') + "}",
         "bridge message nested too deeply"},
        {std::string(7 * 1024 * 1024, ' '), "bridge message too large"},
    };
    // Each case must fail with its exact error text. The 7 MiB run of spaces hits the size limit
    // and the 100 nested arrays hit the depth limit. On failure only the first 40 characters of
    // the text are printed.
    for (const auto& c : cases) {
        auto call = open_envelope(c.text);
        ASSERT_FALSE(call.ok()) << c.text.substr(0, 40);
        EXPECT_EQ(call.error(), c.error) << c.text.substr(0, 40);
    }
}

}  // namespace
}  // namespace lumora::desktop
