/*
 * Computes where the usage panel opens beside the tray icon, in physical pixels. It turns the icon
 * into physical pixels, finds the monitor under the icon's centre, and takes the panel size as
 * reported or scales a default. It then picks a side from where the centre sits on that monitor
 * and clamps the result inside the monitor.
 */
#include "desktop/tray_panel_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora::desktop {
namespace {

// Logical sizes, scaled by the chosen monitor's scale when the window system reports no panel
// size: at 1.5 they become 390 by 177.
constexpr double default_panel_width = 260;
constexpr double default_panel_height = 118;
constexpr std::int64_t edge_inset = 4;
constexpr std::int64_t minimum_gap = 6;

// NaN gives 0, anything else is clamped to the int32 range and truncated toward zero.
std::int64_t saturate_i32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    value = std::clamp(value, double(std::numeric_limits<std::int32_t>::min()),
                       double(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int64_t>(value);
}

std::int32_t to_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// std::round rounds halves away from zero, which is the rule wanted here.
double to_physical(double value, bool logical, double scale) {
    return logical ? std::round(value * scale) : value;
}

std::int64_t rounded_size(double logical, double scale) {
    const double v = std::round(logical * scale);
    // NaN or negative sizes give 0, and the cap is the largest uint32.
    if (std::isnan(v) || v < 0) {
        return 0;
    }
    return static_cast<std::int64_t>(std::min(v, 4294967295.0));
}

bool contains(const MonitorRect& m, std::int64_t px, std::int64_t py) {
    // A half-open test, widened to 64 bits so `x + width` cannot overflow.
    return px >= m.x && py >= m.y && px < std::int64_t(m.x) + m.width && py < std::int64_t(m.y) + m.height;
}

enum class Placement { below, above, right_of, left_of };

Placement choose_placement(std::int64_t dx, std::int64_t dy, std::int64_t mw, std::int64_t mh) {
    // Top and bottom thirds win over the left and right sixths, and the middle of the monitor goes
    // above. On 1920 by 1080, a centre at (1900, 1060) is in the bottom third, so the panel goes
    // above.
    const bool left = dx < mw / 6;
    const bool right = !left && dx > (5 * mw) / 6;
    const bool top = dy < mh / 3;
    const bool bottom = !top && dy > (2 * mh) / 3;
    if (top) {
        return Placement::below;
    }
    if (bottom) {
        return Placement::above;
    }
    if (left) {
        return Placement::right_of;
    }
    if (right) {
        return Placement::left_of;
    }
    return Placement::above;
}

}  // namespace

PanelPosition place_tray_panel(const PanelSurroundings& s, const IconRect& icon) {
    const double window_scale = s.window_scale.value_or(1.0);

    const std::int64_t ix = saturate_i32(to_physical(icon.x, icon.logical, window_scale));
    const std::int64_t iy = saturate_i32(to_physical(icon.y, icon.logical, window_scale));
    // Widths and heights are at least one pixel, so the centre and the side offsets stay defined
    // for an icon reported as empty.
    const std::int64_t iw = saturate_i32(std::max(to_physical(icon.width, icon.logical, window_scale), 1.0));
    const std::int64_t ih = saturate_i32(std::max(to_physical(icon.height, icon.logical, window_scale), 1.0));

    const std::int64_t cx = ix + iw / 2;
    const std::int64_t cy = iy + ih / 2;

    std::optional<MonitorRect> monitor;
    for (const MonitorRect& m : s.monitors) {
        if (contains(m, cx, cy)) {
            monitor = m;
            break;
        }
    }
    if (!monitor) {
        // If no monitor holds the centre, the window's monitor is used, then the primary. With
        // neither, a 1920 by 1080 monitor at the window scale is assumed.
        monitor = s.window_monitor ? s.window_monitor : s.primary_monitor;
    }
    const MonitorRect m = monitor.value_or(MonitorRect{0, 0, 1920, 1080, window_scale});
    const double scale = m.scale;
    const std::int64_t mx = m.x, my = m.y, mw = m.width, mh = m.height;

    std::int64_t pw = 0, ph = 0;
    // Both dimensions must be reported; one alone falls back to the defaults for both.
    if (s.panel_width && s.panel_height) {
        pw = *s.panel_width;
        ph = *s.panel_height;
    } else {
        pw = rounded_size(default_panel_width, scale);
        ph = rounded_size(default_panel_height, scale);
    }

    // The gap is eight pixels scaled, but never under six: at scale 0.5 it is 6, and at scale 1 it
    // is 8.
    const std::int64_t gap = std::max(saturate_i32(std::round(8 * scale)), minimum_gap);

    std::int64_t x = 0, y = 0;
    switch (choose_placement(cx - mx, cy - my, mw, mh)) {
    case Placement::below:
        x = cx - pw / 2;
        y = iy + ih + gap;
        break;
    case Placement::above:
        x = cx - pw / 2;
        y = iy - gap - ph;
        break;
    case Placement::right_of:
        x = ix + iw + gap;
        y = cy - ph / 2;
        break;
    case Placement::left_of:
        x = ix - gap - pw;
        y = cy - ph / 2;
        break;
    }

    const std::int64_t xmin = mx + edge_inset;
    // `max` keeps the range non-empty, so a panel wider than the monitor sits at the left inset.
    // For 1920 wide and pw 260, x runs from 4 to 1656.
    const std::int64_t xmax = std::max(mx + mw - pw - edge_inset, xmin);
    const std::int64_t ymin = my + edge_inset;
    const std::int64_t ymax = std::max(my + mh - ph - edge_inset, ymin);
    // Example at scale 1 with an icon at (1800, 1050, 24, 24): the centre is (1812, 1062) and the
    // panel goes above. x is 1682, clamped to 1656, and y is 1050 - 8 - 118 = 924.
    return PanelPosition{to_i32(std::clamp(x, xmin, xmax)), to_i32(std::clamp(y, ymin, ymax))};
}

}  // namespace lumora::desktop
