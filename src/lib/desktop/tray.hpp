#pragma once

#include <functional>
#include <string_view>

#include "desktop/tray_panel_placement.hpp"

namespace lumora::desktop {

// What the tray icon reports; all on the main thread. A tray that cannot
// tell crossings (some hosts) never reports them, and has no hover panel.
struct TrayEvents {
    std::function<void(std::string_view item_id)> menu_item;
    std::function<void()> left_click;
    std::function<void(const IconRect& icon)> pointer_entered;
    std::function<void()> pointer_left;
};

// The icon lives as long as this object (Platform::create_tray).
class Tray {
public:
    virtual ~Tray() = default;
};

}  // namespace lumora::desktop
