/*
 * Converts between UTF-8 and UTF-16 using the Windows conversion calls, each in two passes: a call
 * with no buffer learns the length, then a second call writes into a string of exactly that size.
 */
#pragma once

// UTF-8 text (ours) to and from UTF-16 text (Windows').

#include <string>
#include <string_view>

#include <windows.h>

namespace lumora::desktop {

inline std::wstring widen(std::string_view text) {
    // Empty input returns early, because the conversion calls treat a zero length as an error.
    if (text.empty()) {
        return {};
    }
    // Passing the explicit length, not -1, keeps any terminator out of the result.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

inline std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

}  // namespace lumora::desktop
