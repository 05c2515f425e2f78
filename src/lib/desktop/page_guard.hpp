#pragma once

// The rules every backend applies to its pages, decided here once: a view
// shows the app's own pages only, a new window a page asks for is never made
// (web, mail and phone addresses go to the default browser instead, on a
// user gesture only), the bridge answers the app's own page only, and the
// page's files are served at the app's own addresses only.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::desktop::page_guard {

// Whether a view may go to `uri`.
bool may_navigate(std::string_view uri);

// A new window the page asked for (target="_blank"): the address to open in
// the default browser instead, or none.
std::optional<std::string> new_window(std::string_view uri, bool user_gesture);

// A bridge message from a view showing `page_uri` ("" when it shows none):
// refused unless that is the app's own page.
Status bridge_caller(std::string_view page_uri);

// A request a view makes for `uri`: the path of the page file it is served
// ("lumora://app/assets/index.js?v=1" → "/assets/index.js"), or none
// outside the app's own addresses.
std::optional<std::string_view> served_path(std::string_view uri);

}  // namespace lumora::desktop::page_guard
