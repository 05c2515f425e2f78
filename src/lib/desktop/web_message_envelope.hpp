#pragma once

// The envelope of page calls on a channel whose messages carry no reply of
// their own (WebView2's web messages, platform/windows/bridge_channel.js): the page
// sends {"id": n, "message": "<bridge message>"}, the native side answers
// {"id": n, "reply": "<reply JSON text>"} or {"id": n, "error": "<text>"}.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "desktop/ordered_replies.hpp"

namespace lumora::desktop {

struct EnvelopedCall {
    std::int64_t id = 0;
    std::string message;  // the bridge message text (bridge_message.hpp)
};

// A text that is no envelope cannot be answered (it names no call) and is
// refused with the reason.
Result<EnvelopedCall> open_envelope(std::string_view text);

// The answer to call `id`, ASCII only.
std::string envelope_answer(std::int64_t id, const Reply& reply);

}  // namespace lumora::desktop
