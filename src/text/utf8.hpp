#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of decoding: the code point at the front of the bytes and how
// many bytes it took. An ill-formed sequence (overlong, surrogate, above
// U+10FFFF, cut short) is not valid; its length is that of its longest
// well-formed start, at least one byte, so the byte that broke it is read
// again as what follows (Unicode's "maximal subpart" practice).
struct DecodedCodePoint {
    char32_t value = kReplacementCharacter;
    std::size_t length = 1;
    bool valid = false;
};

// `bytes` must not be empty.
DecodedCodePoint decode_front(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, the way a
// path or a tool's output that is not Unicode is shown as text.
std::string to_valid_utf8(std::string_view bytes);

// Decoded code points, ill-formed sequences as U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view text);

}  // namespace lumora::text
