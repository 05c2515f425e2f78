/*
 * Classifies addresses by their scheme. uri_scheme extracts it lower-cased, the three checks build
 * on it, and only is_app_uri also inspects what follows.
 */
#include "desktop/link_policy.hpp"

#include <cctype>

namespace lumora::desktop {

std::string uri_scheme(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(uri[i]);
        // A scheme starts with a letter and may then hold digits, plus signs, minus signs and
        // dots, so "1a:" or "a b:" give "".
        const bool valid = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!valid) {
            return {};
        }
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

bool is_app_uri(std::string_view uri) {
    if (uri_scheme(uri) != app_scheme) {
        return false;
    }
    // Exactly the origin, then a path, query or fragment, so that
    // "lumora://app.evil/" or "lumora://app@x/" never pass.
    const std::string_view rest = uri.substr(app_scheme.size());
    const std::string_view authority = "://app";
    if (rest.substr(0, authority.size()) != authority) {
        return false;
    }
    const std::string_view after = rest.substr(authority.size());
    return after.empty() || after.front() == '/' || after.front() == '?' || after.front() == '#';
}

bool opens_in_default_browser(std::string_view uri) {
    const std::string scheme = uri_scheme(uri);
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool opener_may_open(std::string_view uri) {
    const std::string scheme = uri_scheme(uri);
    return (scheme == "http" || scheme == "https") && uri.size() > scheme.size() + 3;
}

}  // namespace lumora::desktop
