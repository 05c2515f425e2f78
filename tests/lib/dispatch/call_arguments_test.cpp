/*
 * Tests that CallArguments::decode reads each typed argument of a three-argument "store.try"
 * contract by key, ignores keys outside the contract and yields null for an omitted any-typed
 * value. It also checks the exact error text for missing or mistyped keys. Each result is checked
 * with ok() before its accessors or error() are read.
 */
#include "dispatch/call_arguments.hpp"

#include <gtest/gtest.h>

namespace lumora::dispatch {
namespace {

using bridge_contract::Arg;
using bridge_contract::ArgType;
using nlohmann::json;

// Path comes first, so input with no path, even a bare array, reports path as the missing key.
constexpr Arg args[] = {{"path", ArgType::string}, {"rid", ArgType::integer}, {"value", ArgType::any}};
constexpr bridge_contract::Call call{"store.try", bridge_contract::Runs::main, 1, args};

TEST(CallArguments, EachContractTypeDecodesOnceForAnyCall) {
    // The "extra" key is not in the contract, and decoding still succeeds.
    auto decoded = CallArguments::decode(call, {{"path", "a.json"}, {"rid", -4}, {"value", {1, 2}}, {"extra", 1}});
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->string("path"), "a.json");
    EXPECT_EQ(decoded->integer("rid"), -4);
    EXPECT_EQ(decoded->any("value"), json({1, 2}));
    // Any value may be left out; it is null then.
    auto without_value = CallArguments::decode(call, {{"path", "a.json"}, {"rid", 1}});
    ASSERT_TRUE(without_value.ok());
    EXPECT_TRUE(without_value->any("value").is_null());
}

TEST(CallArguments, ErrorsNameTheKeyAndTheCallInOneStyle) {
    const struct {
        json args;
        std::string error;
    } cases[] = {
        {{{"rid", 1}}, "invalid args `path` for command `store.try`: missing required key path"},
        {{{"path", 1}, {"rid", 1}}, "invalid args `path` for command `store.try`: invalid type: integer `1`, expected a string"},
        {{{"path", "p"}, {"rid", 1.5}}, "invalid args `rid` for command `store.try`: invalid type: floating point `1.5`, expected an integer"},
        {{{"path", "p"}, {"rid", "1"}}, "invalid args `rid` for command `store.try`: invalid type: string, expected an integer"},
        {json::array(), "invalid args `path` for command `store.try`: missing required key path"},
    };
    for (const auto& c : cases) {
        auto decoded = CallArguments::decode(call, c.args);
        // Streaming the input names the failing case in the test output.
        ASSERT_FALSE(decoded.ok()) << c.args;
        EXPECT_EQ(decoded.error(), c.error);
    }
}

}  // namespace
}  // namespace lumora::dispatch
