/*
 * Checks the page's notification text, refusing it when empty or over max_text_bytes counted in
 * string bytes, so 1025 bytes fails even if that is fewer characters.
 */
#include "lib/notification/notification_request.hpp"

namespace lumora::notification {

Result<NotificationRequest> notification_request(std::string text) {
    if (text.empty()) {
        return fail("invalid args `text` for `notification.show`: expected a non-empty string");
    }
    if (text.size() > max_text_bytes) {
        return fail("invalid args `text` for `notification.show`: longer than 1024 bytes");
    }
    return NotificationRequest{std::move(text)};
}

}  // namespace lumora::notification
