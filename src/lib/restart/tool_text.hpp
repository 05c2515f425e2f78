#pragma once

#include <string>
#include <string_view>

namespace lumora::restart {

// Text helpers for what system tools print. Their bytes are read as UTF-8
// (no console code page); each maximal invalid subsequence becomes U+FFFD.

// Full Unicode lowercase of one code point, appended to `out` (U+0130 gives
// two code points; every other mapping is one to one).
void append_lowercase(char32_t code_point, std::u32string& out);

// The tool's bytes decoded and lowercased, ready for needle matching.
std::string lowercase_text(std::string_view bytes);

// The tool's bytes decoded, with Unicode white space trimmed at both ends.
std::string trimmed_text(std::string_view bytes);

}  // namespace lumora::restart
