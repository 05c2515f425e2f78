/*
 * Serves the page's three embedded files by exact path from a fixed table, and maps an empty path
 * or "/" to the entry page.
 */
#include "desktop/page_assets.hpp"

#include <array>

namespace lumora::desktop {

// Generated from the page build.
extern const std::string_view page_index_html;
extern const std::string_view page_index_js;
extern const std::string_view page_index_css;

namespace {

struct AssetEntry {
    std::string_view path;
    // The address of the generated text is read only at lookup, so building the table never reads
    // those views.
    const std::string_view* bytes;
    std::string_view content_type;
};

const auto assets = std::to_array<AssetEntry>({
    {"/index.html", &page_index_html, "text/html; charset=utf-8"},
    {"/assets/index.js", &page_index_js, "text/javascript; charset=utf-8"},
    {"/assets/index.css", &page_index_css, "text/css; charset=utf-8"},
});

}  // namespace

// Matching is exact, so "/favicon.ico" or "/Index.html" finds nothing.
std::optional<PageAsset> find_page_asset(std::string_view path) {
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    for (const AssetEntry& asset : assets) {
        if (asset.path == path) {
            return PageAsset{*asset.bytes, asset.content_type};
        }
    }
    return std::nullopt;
}

}  // namespace lumora::desktop
