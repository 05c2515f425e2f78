#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::update {

struct ParsedUrl {
    std::string text;    // normalised by the parser
    std::string scheme;  // lower case
    std::string host;    // IPv6 addresses in brackets
};

// Parses an absolute URL with libcurl's URL API; the error is the parser's
// own text ("Bad scheme", "No host part in the URL", ...).
Result<ParsedUrl> parse_url(std::string_view text);

// Resolves `location` (a redirect target, possibly relative) against `base`.
Result<ParsedUrl> resolve_url(std::string_view base, std::string_view location);

}  // namespace lumora::update
