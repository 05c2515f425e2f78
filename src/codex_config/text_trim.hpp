#pragma once

#include <string>
#include <string_view>

namespace lumora::codex_config {

// Removes Unicode white space (as Unicode's White_Space property defines it)
// from both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when the text holds nothing but Unicode white space.
inline bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace lumora::codex_config
