#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lumora::desktop {

// The tray icon's rectangle as the tray reports it: physical pixels, or
// logical pixels that still need the window's scale.
struct IconRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool logical = false;
};

// A monitor's whole rectangle (not its work area) in physical pixels.
struct MonitorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double scale = 1.0;
};

// What the window system could tell about the panel and the screens; any
// of it may be missing and the placement falls back.
struct PanelSurroundings {
    std::optional<double> window_scale;
    std::optional<std::uint32_t> panel_width;  // outer size, physical pixels
    std::optional<std::uint32_t> panel_height;
    std::vector<MonitorRect> monitors;  // searched for the icon's centre
    std::optional<MonitorRect> window_monitor;
    std::optional<MonitorRect> primary_monitor;
};

struct PanelPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PanelPosition&) const = default;
};

// Where the usage panel goes beside the icon, in physical pixels: away from
// the screen edge the taskbar is on, kept 4 pixels inside the monitor.
PanelPosition place_tray_panel(const PanelSurroundings& surroundings, const IconRect& icon);

}  // namespace lumora::desktop
