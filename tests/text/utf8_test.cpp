#include <gtest/gtest.h>

#include "text/utf8.hpp"

namespace lumora::text {
namespace {

TEST(DecodeUtf8, ReplacesEachBrokenSequenceOnce) {
    const std::pair<std::string, std::u32string> cases[] = {
        {"abc", U"abc"},
        {"\xE5\xB7\xB2\xE7\xBB\x88\xE6\xAD\xA2", U"已终止"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC0\x80", U"\uFFFD\uFFFD"},                   // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},         // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE4\xB8", U"\uFFFD"},                         // cut short at the end
        {"\xE4\xB8" "A", U"\uFFFD" "A"},                 // cut short, next byte kept
        {"\xB4\xED\xCE\xF3", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // "错误" in code page 936
        {"\xFF", U"\uFFFD"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_utf8(bytes), text) << bytes;
}

TEST(DecodeUtf8, EncodingGivesValidBytesBack) {
    const std::string bytes = "a\xC3\xA9\xDF\xBF\xE5\xB7\xB2\xEF\xBF\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    EXPECT_EQ(encode_utf8(decode_utf8(bytes)), bytes);
}

// The checks and the repair agree with the decoder: valid exactly when
// nothing is replaced, and each broken sequence shown as one U+FFFD.
TEST(ValidUtf8, RefusesAndRepairsEachIllFormedKind) {
    const std::pair<std::string, std::string> ill_formed[] = {
        {"\xC1\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                       // overlong two-byte form
        {"\xE0\x9F\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong three-byte form
        {"a\xED\xBF\xBF", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"caf\xE9/x", "caf\xEF\xBF\xBD/x"},                             // Latin-1
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                               // cut short
        {"\x80" "a", "\xEF\xBF\xBD" "a"},                               // lone continuation byte
    };
    for (const auto& [bytes, repaired] : ill_formed) {
        EXPECT_FALSE(is_valid_utf8(bytes)) << bytes;
        EXPECT_EQ(to_valid_utf8(bytes), repaired) << bytes;
    }
    for (std::string_view valid : {"", "plain", "\xC2\x80", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(is_valid_utf8(valid)) << valid;
        EXPECT_EQ(to_valid_utf8(valid), valid);
    }
}

}  // namespace
}  // namespace lumora::text
