#include <gtest/gtest.h>

#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace lumora::text {
namespace {

TEST(TrimWhiteSpace, TrimsOnlyWhiteSpaceAtTheEnds) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"\xC2\xA0 a b \xE2\x80\x83", "a b"},
        {"\xE4\xB8\x80", "\xE4\xB8\x80"},  // 一: not space, though it ends in 0x80
        {" \n", ""},
        {"", ""},
        {" \r\n\tERROR: Invalid syntax.\r\n", "ERROR: Invalid syntax."},
        {"\xE3\x80\x80" "拒绝 访问\xC2\xA0", "拒绝 访问"},
        {" \xFF \xE2\x80\x83", "\xFF"},   // ill-formed bytes are text
        {"\xE2\x80 ", "\xE2\x80"},        // a cut-short sequence is kept whole
    };
    for (const auto& [input, trimmed] : cases) EXPECT_EQ(trim_white_space(input), trimmed) << input;
}

// Wide text (Windows' UTF-16): an unpaired surrogate is kept, never taken
// for space, at either end or inside.
TEST(TrimWhiteSpace, TrimsWideTextUnitByUnit) {
    const wchar_t lone = static_cast<wchar_t>(0xDC00);
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\u3000 C:\\x \t", L"C:\\x"},
        {std::wstring{L' ', lone, L'a', L'\u00A0'}, std::wstring{lone, L'a'}},
        {std::wstring{L'a', lone, L'\u2029'}, std::wstring{L'a', lone}},
        {L" \u2028\r\n", L""},
        {L"\u200B", L"\u200B"},
    };
    for (const auto& [input, trimmed] : cases) EXPECT_TRUE(trim_white_space(input) == trimmed);
}

// Every White_Space character beyond ASCII goes; the invisible characters
// that are not White_Space stay.
TEST(TrimWhiteSpace, FollowsTheWhiteSpaceProperty) {
    const char32_t spaces[] = {0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                               0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t space : spaces) {
        const std::string padded = encode_utf8(std::u32string{space, U'x', space});
        EXPECT_EQ(trim_white_space(padded), "x") << std::hex << static_cast<unsigned>(space);
        EXPECT_TRUE(is_blank(encode_utf8(std::u32string{space})));
    }
    for (char32_t other : {char32_t{0x180E}, char32_t{0x200B}, char32_t{0x2060}, char32_t{0xFEFF}}) {
        const std::string text = encode_utf8(std::u32string{other});
        EXPECT_EQ(trim_white_space(text), text) << std::hex << static_cast<unsigned>(other);
        EXPECT_FALSE(is_blank(text));
    }
}

}  // namespace
}  // namespace lumora::text
