#pragma once

// A desktop notification the page asks for (the allowance ran low): one
// line of text; clicking it brings up the main window. Each platform shows
// it its own way (GNotification on Linux, the tray icon's balloon on
// Windows).

#include <string>

#include "base/result.hpp"

namespace lumora::notification {

struct NotificationRequest {
    std::string text;
};

// The page's `text`, already a string by the call's contract: refused when
// empty or longer than max_text_bytes.
inline constexpr std::size_t max_text_bytes = 1024;
Result<NotificationRequest> notification_request(std::string text);

}  // namespace lumora::notification
