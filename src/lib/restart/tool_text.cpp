#include "lib/restart/tool_text.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace lumora::restart {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Lowercase mappings as runs: code points first, first + stride, ... up to
// last each map to themselves plus delta. Taken from glibc's towlower in the
// C.UTF-8 locale; the tests compare it with towlower code point by code point.
struct LowercaseRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t stride;
};

constexpr LowercaseRun kLowercaseRuns[] = {
#include "lib/restart/lowercase_runs.inc"
};

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.push_back(lead);
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte, which excludes
        // overlong forms, surrogates and code points above U+10FFFF.
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t code_point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code_point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code_point = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code_point = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            text.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 1; k < length; ++k, ++next) {
            if (next >= bytes.size()) {
                complete = false;
                break;
            }
            const auto byte = static_cast<unsigned char>(bytes[next]);
            if (byte < low || byte > high) {
                complete = false;
                break;
            }
            code_point = (code_point << 6) | (byte & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        // A broken sequence becomes one U+FFFD; the byte that broke it is
        // read again as the start of what follows.
        text.push_back(complete ? code_point : kReplacement);
        i = next;
    }
    return text;
}

std::string encode_utf8(std::u32string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return bytes;
}

void append_lowercase(char32_t code_point, std::u32string& out) {
    // The one unconditional mapping to more than one code point: the dotted
    // capital I keeps its dot as a combining mark.
    if (code_point == 0x0130) {
        out.push_back(U'i');
        out.push_back(0x0307);
        return;
    }
    const auto* run = std::upper_bound(std::begin(kLowercaseRuns), std::end(kLowercaseRuns),
                                       code_point, [](char32_t c, const LowercaseRun& r) {
                                           return c < r.first;
                                       });
    if (run != std::begin(kLowercaseRuns)) {
        --run;
        if (code_point <= run->last && (code_point - run->first) % run->stride == 0) {
            out.push_back(static_cast<char32_t>(static_cast<std::int32_t>(code_point) + run->delta));
            return;
        }
    }
    out.push_back(code_point);
}

std::string lowercase_text(std::string_view bytes) {
    std::u32string lowered;
    for (char32_t c : decode_utf8(bytes)) append_lowercase(c, lowered);
    return encode_utf8(lowered);
}

std::string trimmed_text(std::string_view bytes) {
    const std::u32string text = decode_utf8(bytes);
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && is_white_space(text[first])) ++first;
    while (last > first && is_white_space(text[last - 1])) --last;
    return encode_utf8(std::u32string_view(text).substr(first, last - first));
}

}  // namespace lumora::restart
