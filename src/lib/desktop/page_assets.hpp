#pragma once

#include <optional>
#include <string_view>

namespace lumora::desktop {

// One file of the embedded page, served from the app's own origin.
struct PageAsset {
    std::string_view bytes;
    std::string_view content_type;
};

// The asset at a request path ("/" is the page entry); nothing for any
// other path.
std::optional<PageAsset> find_page_asset(std::string_view path);

}  // namespace lumora::desktop
