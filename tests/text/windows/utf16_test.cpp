/*
 * Checks that to_utf16 and from_utf16 round-trip text inside and beyond the basic plane, keep
 * empty text empty, and turn an unpaired surrogate or a byte that is not UTF-8 into U+FFFD.
 */
#include <gtest/gtest.h>

#include "text/utf16.hpp"

namespace lumora::text {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
    const std::string text = "C:\\模型 home\\caf\xC3\xA9 \xF0\x9F\x98\x80";
    const std::wstring wide = to_utf16(text);
    EXPECT_EQ(wide, L"C:\\模型 home\\caf\u00E9 \U0001F600");
    EXPECT_EQ(from_utf16(wide), text);
    EXPECT_EQ(to_utf16(""), L"");
    EXPECT_EQ(from_utf16(L""), "");
}

TEST(Utf16, UnpairedSurrogatesAreNotUnicode) {
    const std::wstring lone{L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ(from_utf16(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(to_utf16("a\xFF" "b"), L"a\uFFFD" L"b");
}

}  // namespace
}  // namespace lumora::text
