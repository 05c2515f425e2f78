/*
 * Decodes and encodes UTF-8 one code point at a time. decode_front checks a single sequence at the
 * front of the bytes and reports its length. The checking, repairing and decoding loops all step
 * forward by that length, so each ill-formed sequence is handled as one unit. append_utf8 is the
 * reverse step, used by encode_utf8 and by the repair path.
 */
#include "text/utf8.hpp"

namespace lumora::text {

DecodedCodePoint decode_front(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    // ASCII is its own one-byte code point.
    if (lead < 0x80) return {lead, 1, true};
    // Length, the lead's bits, and the allowed range of the second byte,
    // which excludes overlong forms, surrogates and code points above
    // U+10FFFF.
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Lead bytes 0x80 to 0xC1 fall to the final else and return the default: invalid, length 1.
    // These are continuation bytes and the overlong two-byte leads C0 and C1, as are leads above
    // F4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // After E0 a second byte below A0 would give an overlong form below U+0800. After ED a
        // second byte above 9F would reach the surrogates D800 to DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        // After F0 the second byte must be at least 90 to reach U+10000. After F4 it must be at
        // most 8F to stay at or below U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        // The k bytes read so far form the invalid sequence, so the byte that broke it starts the
        // next step. For example, E2 82 41 gives an invalid length of 2, and then 41 decodes as
        // 'A'.
        if (k >= bytes.size()) return {kReplacementCharacter, k, false};
        const auto byte = static_cast<unsigned char>(bytes[k]);
        if (byte < low || byte > high) return {kReplacementCharacter, k, false};
        value = (value << 6) | (byte & 0x3F);
        // Only the second byte has a narrowed range; the third and fourth take any continuation
        // byte.
        low = 0x80;
        high = 0xBF;
    }
    return {value, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const DecodedCodePoint decoded = decode_front(bytes);
        if (!decoded.valid) return false;
        bytes.remove_prefix(decoded.length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const DecodedCodePoint decoded = decode_front(bytes);
        // Valid sequences are copied byte for byte instead of being re-encoded.
        if (decoded.valid) text.append(bytes.substr(0, decoded.length));
        else append_utf8(text, kReplacementCharacter);
        bytes.remove_prefix(decoded.length);
    }
    return text;
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const DecodedCodePoint decoded = decode_front(bytes);
        text.push_back(decoded.value);
        bytes.remove_prefix(decoded.length);
    }
    return text;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Values from 0x10000 up take four bytes, and the lead byte carries the top three bits.
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text) append_utf8(bytes, c);
    return bytes;
}

}  // namespace lumora::text
