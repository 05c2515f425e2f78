/*
 * Checks and repairs UTF-8 one sequence at a time: sequence_length says whether a well-formed
 * sequence starts at a position, is_valid_utf8 fails on the first that does not, and to_valid_utf8
 * replaces one byte with the replacement sequence and moves on.
 */
#include "codex_config/utf8.hpp"

namespace lumora::codex_config {
namespace {

// The length of the well-formed sequence starting at `i`, or 0 when the
// bytes there are not one.
std::size_t sequence_length(std::string_view bytes, std::size_t i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;   // overlong
        if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;   // overlong
        if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // The length is checked before any following byte is read, so a sequence cut off by the end of
    // the text is ill-formed.
    if (i + length > bytes.size()) return 0;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if (next < 0x80 || next > 0xBF) return 0;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequence_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequence_length(bytes, i);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            // Advancing one byte keeps any valid sequence that follows. A three-byte sequence
            // missing its last byte gives two replacements, one per byte present.
            ++i;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

}  // namespace lumora::codex_config
