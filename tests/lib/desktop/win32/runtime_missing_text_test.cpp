/*
 * Checks that the text shown when the WebView2 runtime is missing names the runtime in Chinese,
 * gives the download page, and carries the failing HRESULT in hex, which changes with the code
 * passed in.
 */
#include "desktop/platform/windows/runtime_missing_text.hpp"

#include <gtest/gtest.h>

namespace lumora::desktop {
namespace {

TEST(RuntimeMissingText, SaysWhatIsMissingTheCodeAndWhereToGetIt) {
    const std::wstring text = runtime_missing_text(static_cast<std::int32_t>(0x80070002));
    EXPECT_NE(text.find(L"WebView2 运行时"), std::wstring::npos);
    EXPECT_NE(text.find(L"0x80070002"), std::wstring::npos);
    EXPECT_NE(text.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"), std::wstring::npos);
    EXPECT_NE(runtime_missing_text(static_cast<std::int32_t>(0x80070005)).find(L"0x80070005"), std::wstring::npos);
}

}  // namespace
}  // namespace lumora::desktop
