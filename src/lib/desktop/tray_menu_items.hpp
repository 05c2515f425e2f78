#pragma once

#include <array>
#include <string_view>

namespace lumora::desktop {

// The tray menu, in display order, with no separators.
struct TrayMenuItem {
    std::string_view id;
    std::string_view label;
    // A check item shows TrayEvents::checked(id), read at each showing.
    bool check = false;
};

inline constexpr auto tray_menu_items = std::to_array<TrayMenuItem>({
    {"show", "打开"},
    {"usage", "查看用量"},
    {"install", "安装 Codex 配置"},
    {"clear", "清除 Codex 配置"},
    {"autostart", "开机启动", true},
    {"quit", "退出"},
});

}  // namespace lumora::desktop
