#include "text/white_space.hpp"

#include "text/utf8.hpp"

namespace lumora::text {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // One pass forward: UTF-8 cannot be read backwards without decoding
    // again, and the end of the last character that is not space is known
    // only at the end.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen_text = false;
    for (std::size_t at = 0; at < text.size();) {
        const DecodedCodePoint decoded = decode_front(text.substr(at));
        const bool space = decoded.valid && is_white_space(decoded.value);
        if (!space) {
            if (!seen_text) begin = at;
            seen_text = true;
            end = at + decoded.length;
        }
        at += decoded.length;
    }
    return text.substr(begin, end - begin);
}

std::wstring_view trim_white_space(std::wstring_view text) {
    const auto space = [](wchar_t unit) { return is_white_space(static_cast<char32_t>(unit)); };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && space(text[begin])) ++begin;
    while (end > begin && space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace lumora::text
