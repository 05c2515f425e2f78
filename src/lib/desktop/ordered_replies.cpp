/*
 * Keeps the page calls' answers in a map keyed by rising ids, oldest first. settle answers
 * unordered calls at once and stores in-order replies, then releases every settled in-order call
 * up to the first one still waiting.
 */
#include "desktop/ordered_replies.hpp"

namespace lumora::desktop {

std::uint64_t OrderedReplies::reserve(Answer answer, bool in_order) {
    const std::uint64_t id = ++next_;
    slots_.emplace(id, Slot{std::move(answer), in_order, std::nullopt});
    return id;
}

void OrderedReplies::settle(std::uint64_t id, Reply reply) {
    const auto found = slots_.find(id);
    if (found == slots_.end() || found->second.reply) {
        return;
    }
    if (!found->second.in_order) {
        const Answer answer = std::move(found->second.answer);
        slots_.erase(found);
        answer(reply);
        return;
    }
    found->second.reply = std::move(reply);
    answer_ready();
}

// With calls 1, 2 and 3 in order, settling 2 only stores it; settling 1 then answers 1, then 2,
// and stops at 3.
void OrderedReplies::answer_ready() {
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (!it->second.in_order) {
            ++it;
            continue;
        }
        if (!it->second.reply) {
            return;
        }
        Slot slot = std::move(it->second);
        it = slots_.erase(it);
        slot.answer(*slot.reply);
    }
}

}  // namespace lumora::desktop
