#pragma once

#include <string>
#include <string_view>

namespace lumora::codex_config {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, the way a
// path that is not Unicode is shown as text.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace lumora::codex_config
