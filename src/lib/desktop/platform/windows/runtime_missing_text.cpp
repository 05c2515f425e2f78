/*
 * Builds the Chinese message the main window shows when no WebView2 runtime is found, with the
 * failure code as eight hex digits (for example, -1 gives 0xFFFFFFFF) and where to install the
 * runtime.
 */
#include "desktop/platform/windows/runtime_missing_text.hpp"

#include <cwchar>

namespace lumora::desktop {

std::wstring runtime_missing_text(std::int32_t code) {
    wchar_t hex[16];
    std::swprintf(hex, 16, L"0x%08X", static_cast<unsigned>(code));
    return L"未找到 Microsoft Edge WebView2 运行时，Lumora 无法显示窗口。\n\n"
           L"错误代码：" + std::wstring(hex) + L"\n\n"
           L"请从 https://developer.microsoft.com/microsoft-edge/webview2/ 下载并安装 WebView2 运行时"
           L"（常青版），然后重新启动 Lumora。托盘图标的菜单仍可使用，“退出”结束程序。";
}

}  // namespace lumora::desktop
