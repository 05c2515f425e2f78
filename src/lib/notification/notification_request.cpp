#include "lib/notification/notification_request.hpp"

namespace lumora::notification {

Result<NotificationRequest> notification_request(const nlohmann::json& args) {
    const auto text = args.find("text");
    if (text == args.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) {
        return fail("invalid args `text` for `notification.show`: expected a non-empty string");
    }
    if (text->get_ref<const std::string&>().size() > max_text_bytes) {
        return fail("invalid args `text` for `notification.show`: longer than 1024 bytes");
    }
    return NotificationRequest{text->get<std::string>()};
}

}  // namespace lumora::notification
