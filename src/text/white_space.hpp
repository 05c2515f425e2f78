#pragma once

#include <string_view>

namespace lumora::text {

// Unicode's White_Space property.
bool is_white_space(char32_t code_point);

// UTF-8 text without the white space at either end. Ill-formed bytes are
// not white space and stay as they are.
std::string_view trim_white_space(std::string_view text);

// UTF-16 (or, with a 32-bit wchar_t, UTF-32) text without the white space
// at either end. Every white space character is one unit of the Basic
// Multilingual Plane, so units are tested alone; an unpaired surrogate is
// not white space and stays as it is.
std::wstring_view trim_white_space(std::wstring_view text);

// True when the text holds nothing but white space.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace lumora::text
