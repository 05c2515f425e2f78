#include "lib/restart/tool_text.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace lumora::restart {

namespace {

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

}  // namespace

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
    for (char32_t c : text::decode_utf8(bytes)) append_lowercase(c, lowered);
    return text::encode_utf8(lowered);
}

std::string trimmed_text(std::string_view bytes) { return text::to_valid_utf8(text::trim_white_space(bytes)); }

}  // namespace lumora::restart
