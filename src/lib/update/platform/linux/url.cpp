/*
 * Parses URLs with libcurl's URL API into normalized full text, scheme and host. resolve_url loads
 * the base into a handle and then sets the location on the same handle, so a relative location
 * resolves against the base. Failures carry libcurl's error text.
 */
#include "lib/update/url.hpp"

#include <memory>

#include <curl/curl.h>

namespace lumora::update {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Returns "" when the part is absent, such as a URL with no host, or cannot be read.
std::string part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

Result<ParsedUrl> parse_into(CURLU* url, std::string_view text) {
    const std::string input(text);
    if (const CURLUcode rc = curl_url_set(url, CURLUPART_URL, input.c_str(), 0); rc != CURLUE_OK) {
        return fail(curl_url_strerror(rc));
    }
    return ParsedUrl{part(url, CURLUPART_URL), part(url, CURLUPART_SCHEME),
                     part(url, CURLUPART_HOST)};
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
    UrlHandle url(curl_url());
    if (!url) return fail("out of memory");
    return parse_into(url.get(), text);
}

Result<ParsedUrl> resolve_url(std::string_view base, std::string_view location) {
    UrlHandle url(curl_url());
    if (!url) return fail("out of memory");
    if (auto parsed = parse_into(url.get(), base); !parsed) return parsed;
    // Setting a relative URL on a handle that holds one resolves it.
    return parse_into(url.get(), location);
}

}  // namespace lumora::update
