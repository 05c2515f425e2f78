/*
 * Tests parse_bridge_message, which turns a page's text into a command name and an args object,
 * and json_nesting_exceeds, the bracket counter that caps depth before the JSON parser sees the
 * text. Error texts are compared exactly, so rewording one breaks these tests.
 */
#include "desktop/bridge_message.hpp"

#include "desktop/json_nesting.hpp"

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
    // An absent args and a null args both have to come out as an empty object.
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
    // The size case is max_bridge_message_bytes letters inside two quotes, so it is two bytes over
    // the limit.
    for (const auto& c : cases) {
        auto message = parse_bridge_message(c.text);
        ASSERT_FALSE(message.ok()) << c.text.substr(0, 60);
        EXPECT_EQ(message.error(), c.error);
    }
}

// Wraps inner in depth pairs of brackets; for example nested(2) is "[[1]]".
std::string nested(std::size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BridgeMessage, NestingIsBoundedBeforeParsing) {
    const auto set = [](const std::string& value) {
        return R"({"command":"store.set","args":{"path":"p","key":"k","value":)" + value + "}}";
    };
    // The message and its args open two levels of their own.
    EXPECT_TRUE(parse_bridge_message(set(nested(max_json_nesting - 2))).ok());
    // The cases are one level past the limit, far past it, and a long run of braces that never
    // close.
    const std::string deep_cases[] = {set(nested(max_json_nesting - 1)), set(nested(100000)),
                                      set(std::string(100000, '{'))};
    for (const std::string& text : deep_cases) {
        // Every case stays under the size limit, so only the depth check can refuse it.
        ASSERT_LT(text.size(), max_bridge_message_bytes);
        auto message = parse_bridge_message(text);
        ASSERT_FALSE(message.ok()) << text.substr(0, 80);
        EXPECT_EQ(message.error(), "bridge message nested too deeply");
    }
}

TEST(JsonNesting, CountsBracketsOutsideStringsOnly) {
    const struct {
        std::string text;
        std::size_t limit;
        bool exceeds;
    } cases[] = {
        {"[[1]]", 2, false},
        {"[[[1]]]", 2, true},
        {"[[1],[2],[3]]", 2, false},                          // siblings do not add up
        {R"(["[[[[", "{{{{"])", 1, false},                    // brackets in strings
        {R"(["\"[[[", 1])", 1, false},                        // an escaped quote keeps the string open
        {R"(["\\", [[1]]])", 2, true},                        // an escaped backslash closes it
        {"]]]][[", 1, true},                                  // stray closers do not hide openers
    };
    // Exceeding means going deeper than the limit: "[[1]]" reaches 2 and passes a limit of 2.
    // Stray closers never lower the count, so in "]]]][[" the two openers still reach 2, which is
    // over a limit of 1.
    for (const auto& c : cases) {
        EXPECT_EQ(json_nesting_exceeds(c.text, c.limit), c.exceeds) << c.text;
    }
}

}  // namespace
}  // namespace lumora::desktop
