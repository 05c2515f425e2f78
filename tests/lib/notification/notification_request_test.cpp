#include "lib/notification/notification_request.hpp"

#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include "lib/notification/platform/windows/windows_balloon.hpp"
#endif

namespace lumora::notification {
namespace {

// A text that is not a string never gets here: the call's contract refuses
// it (ShellTest.NotificationTextReachesThePlatformOnlyWhenUsable).
TEST(NotificationRequest, TakesTheTextAndRefusesAnEmptyOrOverlongOne) {
    auto ok = notification_request("本周额度已用尽");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text, "本周额度已用尽");
    EXPECT_TRUE(notification_request(std::string(1024, 'x')));
    for (const std::string& text : {std::string(), std::string(1025, 'x')}) {
        EXPECT_FALSE(notification_request(text)) << text.size();
    }
}

#ifdef _WIN32
TEST(WindowsBalloon, FillsTheInfoFieldsAndKeepsTheIcon) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.uID = 7;
    icon.uFlags = NIF_ICON | NIF_TIP;
    fill_balloon(icon, {"本周额度即将用尽：剩余 5%"});
    EXPECT_EQ(icon.uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP | NIF_INFO));
    EXPECT_EQ(icon.uID, 7u);
    EXPECT_EQ(std::wstring(icon.szInfoTitle), L"Lumora");
    EXPECT_EQ(std::wstring(icon.szInfo), L"本周额度即将用尽：剩余 5%");
}

TEST(WindowsBalloon, LongTextIsCutWithoutSplittingACharacter) {
    NOTIFYICONDATAW icon{};
    // 😀 is a surrogate pair; the field holds 255 code units and a terminator
    std::string text(254, 'a');
    text += "\xF0\x9F\x98\x80";
    fill_balloon(icon, {text});
    const std::wstring shown(icon.szInfo);
    EXPECT_EQ(shown, std::wstring(254, L'a'));
}
#endif

}  // namespace
}  // namespace lumora::notification
