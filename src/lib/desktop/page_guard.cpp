/*
 * Applies the page rules by leaving every address check to the link policy's is_app_uri and
 * opens_in_default_browser.
 */
#include "desktop/page_guard.hpp"

#include "desktop/link_policy.hpp"

namespace lumora::desktop::page_guard {

bool may_navigate(std::string_view uri) { return is_app_uri(uri); }

std::optional<std::string> new_window(std::string_view uri, bool user_gesture) {
    if (!user_gesture || !opens_in_default_browser(uri)) {
        return std::nullopt;
    }
    return std::string(uri);
}

Status bridge_caller(std::string_view page_uri) {
    if (!is_app_uri(page_uri)) {
        return fail("the bridge answers the app's own page only");
    }
    return {};
}

std::optional<std::string_view> served_path(std::string_view uri) {
    if (!is_app_uri(uri)) {
        return std::nullopt;
    }
    // Counts on an accepted address starting with app_origin: that many characters are dropped,
    // then anything from the first ? or #.
    const std::string_view path = uri.substr(app_origin.size());
    return path.substr(0, path.find_first_of("?#"));
}

}  // namespace lumora::desktop::page_guard
