#pragma once

// UTF-8 text to and from the UTF-16 of Windows' wide interfaces.

#include <string>
#include <string_view>

namespace lumora::text {

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring to_utf16(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string from_utf16(std::wstring_view text);

}  // namespace lumora::text
