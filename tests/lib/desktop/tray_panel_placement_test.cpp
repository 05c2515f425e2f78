#include "desktop/tray_panel_placement.hpp"

#include <cctype>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace lumora::desktop {
namespace {

const MonitorRect full_hd{0, 0, 1920, 1080, 1.0};

PanelSurroundings on_full_hd() {
    PanelSurroundings s;
    s.window_scale = 1.0;
    s.panel_width = 260;
    s.panel_height = 118;
    s.monitors = {full_hd};
    return s;
}

struct PlacementCase {
    const char* name;
    PanelSurroundings surroundings;
    IconRect icon;
    PanelPosition expected;
};

// Printed as its description, not as the struct's bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlaceTrayPanel : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceTrayPanel, PutsThePanelBesideTheIcon) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(place_tray_panel(c.surroundings, c.icon), c.expected) << c.name;
}

PanelSurroundings without_panel_size(double window_scale, MonitorRect monitor) {
    PanelSurroundings s;
    s.window_scale = window_scale;
    s.monitors = {monitor};
    return s;
}

PanelSurroundings no_monitor(double window_scale) {
    PanelSurroundings s;
    s.window_scale = window_scale;
    s.panel_width = 260;
    s.panel_height = 118;
    return s;
}

PanelSurroundings only_primary(MonitorRect primary) {
    PanelSurroundings s = on_full_hd();
    s.monitors = {};
    s.primary_monitor = primary;
    return s;
}

PanelSurroundings window_and_primary() {
    PanelSurroundings s = on_full_hd();
    s.monitors = {};
    s.window_monitor = MonitorRect{1920, 0, 1280, 1024, 1.0};
    s.primary_monitor = full_hd;
    return s;
}

PanelSurroundings two_monitors() {
    PanelSurroundings s = on_full_hd();
    s.monitors = {full_hd, MonitorRect{1920, 0, 1280, 1024, 1.0}};
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceTrayPanel,
    testing::Values(
        // Taskbar at the bottom: above the icon, centred on it.
        PlacementCase{"bottom middle", on_full_hd(), {1500, 1040, 24, 40, false}, {1382, 914}},
        // Same icon near the right edge: clamped to the inset.
        PlacementCase{"bottom right clamped", on_full_hd(), {1890, 1040, 24, 40, false}, {1656, 914}},
        // Taskbar on the left edge: to the right of the icon.
        PlacementCase{"left edge", on_full_hd(), {0, 500, 40, 24, false}, {48, 453}},
        // Taskbar on the right edge: to the left of the icon.
        PlacementCase{"right edge", on_full_hd(), {1880, 500, 40, 24, false}, {1880 - 8 - 260, 512 - 59}},
        // Taskbar at the top: below the icon.
        PlacementCase{"top middle", on_full_hd(), {900, 0, 24, 40, false}, {912 - 130, 48}},
        PlacementCase{"top left corner", on_full_hd(), {10, 0, 24, 40, false}, {4, 48}},
        PlacementCase{"centre of the screen", on_full_hd(), {948, 528, 24, 24, false}, {830, 528 - 8 - 118}},
        // Scale 1.5, panel size unreadable: 390 x 177, gap 12.
        PlacementCase{"scale 1.5 defaults", without_panel_size(1.5, MonitorRect{0, 0, 2880, 1620, 1.5}),
                      {2000, 1560, 36, 60, false}, {2018 - 195, 1560 - 12 - 177}},
        // Scale 0.5: gap stays at 6.
        PlacementCase{"scale 0.5 minimum gap", without_panel_size(0.5, MonitorRect{0, 0, 960, 540, 0.5}),
                      {500, 520, 12, 20, false}, {506 - 65, 520 - 6 - 59}},
        // Logical icon rectangle, scale 2: 750,520,12,20 becomes 1500,1040,24,40.
        PlacementCase{"logical icon", [] { auto s = on_full_hd(); s.window_scale = 2.0; return s; }(),
                      {750, 520, 12, 20, true}, {1382, 914}},
        // Zero-sized icon counts as 1 x 1.
        PlacementCase{"empty icon", on_full_hd(), {1500, 1070, 0, 0, false}, {1370, 1070 - 8 - 118}},
        // No monitor at all: 1920 x 1080 assumed.
        PlacementCase{"no monitor", no_monitor(1.0), {1500, 1040, 24, 40, false}, {1382, 914}},
        // The icon is off every monitor: the primary one is used.
        PlacementCase{"primary fallback", only_primary(full_hd), {5000, 1040, 24, 40, false}, {1656, 914}},
        // The window's monitor comes before the primary one.
        PlacementCase{"window monitor first", window_and_primary(), {3100, 990, 24, 30, false},
                      {3200 - 260 - 4, 990 - 8 - 118}},
        // Second monitor found by the icon's centre.
        PlacementCase{"second monitor", two_monitors(), {3100, 990, 24, 30, false}, {3200 - 260 - 4, 864}},
        // A panel bigger than the monitor sits at the top-left inset.
        PlacementCase{"panel larger than monitor",
                      [] { auto s = on_full_hd(); s.panel_width = 4000; s.panel_height = 2000; return s; }(),
                      {1500, 1040, 24, 40, false}, {4, 4}},
        // Absurd values saturate instead of overflowing; off every monitor,
        // the assumed 1920 x 1080 one holds the panel.
        PlacementCase{"huge and nan values", on_full_hd(),
                      {std::numeric_limits<double>::quiet_NaN(), 1e300, 1e300, -5, false}, {1656, 958}}),
    // Named by the description, so CTest lists each case by it.
    [](const testing::TestParamInfo<PlacementCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace lumora::desktop
