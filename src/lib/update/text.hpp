#pragma once

#include <string>
#include <string_view>

namespace lumora::update {

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string percent_encode(std::string_view text);

}  // namespace lumora::update
