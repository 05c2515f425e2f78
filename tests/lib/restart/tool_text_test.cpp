/*
 * Checks the restart code's text helpers. lowercase_text lowers UTF-8 text in every script,
 * append_lowercase must match the C library's towlower for each code point, and trimmed_text
 * strips Unicode white space from both ends only.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

#include "lib/restart/tool_text.hpp"

namespace lumora::restart {
namespace {

TEST(LowercaseText, LowersAllScriptsNotOnlyAscii) {
    // Each pair is an input and its expected result. In the last pair, an invalid byte comes back
    // as a three-byte sequence while the following 'A' is still lowered, so bad input does not
    // stop the pass.
    const std::pair<std::string, std::string> cases[] = {
        {"ERROR: The process \"CODEX.EXE\"", "error: the process \"codex.exe\""},
        {"ÉCHEC", "échec"},
        {"ПРОЦЕСС НЕ НАЙДЕН", "процесс не найден"},
        {"İ", "i\xCC\x87"},  // keeps its dot as U+0307
        {"ẞ", "ß"},
        {"ＡＢＣ", "ａｂｃ"},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, beyond the BMP
        {"成功: 已终止进程", "成功: 已终止进程"},
        {"\xFF" "A", "\xEF\xBF\xBD" "a"},
    };
    for (const auto& [input, lowered] : cases) EXPECT_EQ(lowercase_text(input), lowered) << input;
}

#ifndef _WIN32  // glibc's table; Windows' C library has no UTF-8 locale to compare with
// The mapping table is generated; this holds it to glibc's full table.
TEST(LowercaseText, AgreesWithTheCLibraryForEveryCodePoint) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // The name is copied at once because a later setlocale call may overwrite the returned string;
    // it is put back at the end so later tests keep their locale.
    const std::string saved = previous != nullptr ? previous : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    int differences = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters. U+0130 lowers to two code points here (see the first
        // test), where towlower gives one.
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x0130) continue;
        std::u32string lowered;
        append_lowercase(c, lowered);
        const auto expected = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
        // Only the first five mismatches are reported one by one, but counting goes on so the
        // final check shows the total.
        if (lowered != std::u32string(1, expected) && ++differences <= 5) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    EXPECT_EQ(differences, 0);
}
#endif

TEST(TrimmedText, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trimmed_text(" \r\n\tERROR: Invalid syntax.\r\n"), "ERROR: Invalid syntax.");
    EXPECT_EQ(trimmed_text("\xE3\x80\x80" "拒绝 访问\xC2\xA0"), "拒绝 访问");
    EXPECT_EQ(trimmed_text(" \r\n "), "");
    EXPECT_EQ(trimmed_text(""), "");
}

}  // namespace
}  // namespace lumora::restart
