#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "dispatch/reply.hpp"

namespace lumora::desktop {

using dispatch::Reply;
// Hands one reply to the page; given by the window backend, called and
// destroyed on the main thread.
using Answer = std::function<void(const Reply&)>;

// One page's calls waiting for their replies. Replies reach the page in
// the order of the calls, whichever worker finishes first; calls marked
// unordered (waits on the network) answer whenever they end and hold
// nothing up. Main thread only.
class OrderedReplies {
public:
    std::uint64_t reserve(Answer answer, bool in_order);
    void settle(std::uint64_t id, Reply reply);
    std::size_t waiting() const { return slots_.size(); }

private:
    struct Slot {
        Answer answer;
        bool in_order;
        std::optional<Reply> reply;
    };
    void answer_ready();

    std::uint64_t next_ = 0;
    std::map<std::uint64_t, Slot> slots_;
};

}  // namespace lumora::desktop
