#pragma once

#include <string>
#include <string_view>

namespace lumora::desktop {

// The page's own origin, served from the embedded assets.
inline constexpr std::string_view app_scheme = "lumora";
inline constexpr std::string_view app_origin = "lumora://app";
inline constexpr std::string_view app_entry_uri = "lumora://app/index.html";

// The scheme of an address, lower-cased, or "" when it has none.
std::string uri_scheme(std::string_view uri);

// True for addresses on the app's own origin (the only ones a view may
// show and the only callers the bridge answers).
bool is_app_uri(std::string_view uri);

// Links with target "_blank" go to the default browser for these.
bool opens_in_default_browser(std::string_view uri);

// The page's opener service takes web addresses only.
bool opener_may_open(std::string_view uri);

}  // namespace lumora::desktop
