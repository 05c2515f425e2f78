#pragma once

#include <string>
#include <string_view>

namespace lumora::update {

// Removes Unicode white space (UTF-8) from both ends.
std::string trim_white_space(std::string_view text);

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string percent_encode(std::string_view text);

}  // namespace lumora::update
