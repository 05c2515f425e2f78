#pragma once

#include <array>
#include <string_view>

namespace lumora::desktop {

// The two windows, created once at start and never destroyed. Sizes are
// logical pixels.
struct WindowDefinition {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
    bool visible_at_start;
    bool centred;
    bool focusable;
    bool always_on_top;
    bool on_all_workspaces;
    bool in_taskbar;
};

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view tray_panel_label = "tray-panel";

inline constexpr auto window_definitions = std::to_array<WindowDefinition>({
    {main_label, "Lumora", 320, 268, true, true, true, false, false, true},
    {tray_panel_label, "Lumora Usage", 260, 118, false, false, false, true, true, false},
});

}  // namespace lumora::desktop
