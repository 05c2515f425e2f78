// Prints where the tray panel goes for one icon rectangle on one monitor,
// so the desktop session test can compare the real window against it.
// Usage: placement_probe ICON_X ICON_Y ICON_W ICON_H MON_W MON_H
#include <cstdio>
#include <cstdlib>

#include "desktop/tray_panel_placement.hpp"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: placement_probe ICON_X ICON_Y ICON_W ICON_H MON_W MON_H\n");
        return 2;
    }
    using namespace lumora::desktop;
    PanelSurroundings s;
    s.window_scale = 1.0;
    s.panel_width = 260;
    s.panel_height = 118;
    s.monitors = {MonitorRect{0, 0, std::atoi(argv[5]), std::atoi(argv[6]), 1.0}};
    const IconRect icon{std::atof(argv[1]), std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]), false};
    const PanelPosition p = place_tray_panel(s, icon);
    std::printf("%d %d\n", p.x, p.y);
    return 0;
}
