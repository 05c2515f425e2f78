#include "desktop/bridge_message.hpp"

#include <gtest/gtest.h>

namespace lumora::desktop {
namespace {

TEST(BridgeMessage, ReadsNameAndArguments) {
    auto message = parse_bridge_message(R"({"command":"apply_codex_config","args":{"apiKey":"k","models":[]}})");
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(message->name, "apply_codex_config");
    EXPECT_EQ(message->args["apiKey"], "k");
}

TEST(BridgeMessage, MissingOrNullArgumentsAreAnEmptyObject) {
    for (const char* text : {R"({"command":"restart_codex"})", R"({"command":"restart_codex","args":null})"}) {
        auto message = parse_bridge_message(text);
        ASSERT_TRUE(message.ok()) << text;
        EXPECT_TRUE(message->args.is_object());
        EXPECT_TRUE(message->args.empty());
    }
}

TEST(BridgeMessage, MalformedMessagesAreRefusedWithText) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"{oops", "bridge message is not valid JSON"},
        {"[1,2]", "bridge message must be an object"},
        {R"("codex_config_status")", "bridge message must be an object"},
        {R"({"args":{}})", "bridge message has no command name"},
        {R"({"command":""})", "bridge message has no command name"},
        {R"({"command":7})", "bridge message has no command name"},
        {R"({"command":"store.get","args":[1]})", "arguments of `store.get` must be an object"},
        {R"({"command":"store.get","args":"x"})", "arguments of `store.get` must be an object"},
        {"\"" + std::string(max_bridge_message_bytes, 'x') + "\"", "bridge message too large"},
    };
    for (const auto& c : cases) {
        auto message = parse_bridge_message(c.text);
        ASSERT_FALSE(message.ok()) << c.text.substr(0, 60);
        EXPECT_EQ(message.error(), c.error);
    }
}

}  // namespace
}  // namespace lumora::desktop
