/*
 * Checks that OrderedReplies hands replies to their callbacks in the order their slots were
 * reserved, whatever order they settle in. A slot reserved with false is answered as soon as it
 * settles and holds nothing up. A second settle of a slot that was already answered is dropped.
 */
#include "desktop/ordered_replies.hpp"

#include <gtest/gtest.h>

namespace lumora::desktop {
namespace {

TEST(OrderedReplies, AnswersInCallOrderWhateverOrderRepliesCome) {
    std::vector<std::string> answered;
    OrderedReplies replies;
    const auto answer = [&](std::string name) {
        return [&answered, name](const Reply& reply) {
            answered.push_back(name + (reply.ok() ? "=" + reply.value().dump() : "!" + reply.error()));
        };
    };
    const auto first = replies.reserve(answer("first"), true);
    const auto task = replies.reserve(answer("task"), false);
    const auto second = replies.reserve(answer("second"), true);
    const auto third = replies.reserve(answer("third"), true);
    // Third and second settle while first is still pending, so neither of them may be answered
    // yet.
    replies.settle(third, nlohmann::ordered_json(3));
    replies.settle(second, fail("no"));
    EXPECT_TRUE(answered.empty());
    replies.settle(task, nlohmann::ordered_json("t"));  // unordered: at once
    replies.settle(first, nlohmann::ordered_json(1));
    replies.settle(first, nlohmann::ordered_json(9));  // a second reply is ignored
    // Settling first releases the whole queue: first, then the already-settled second (an error,
    // written with `!`), then third.
    EXPECT_EQ(answered, (std::vector<std::string>{"task=\"t\"", "first=1", "second!no", "third=3"}));
    EXPECT_EQ(replies.waiting(), 0u);
}

}  // namespace
}  // namespace lumora::desktop
