#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "codex_config/result.hpp"
#include "desktop/tray_panel_placement.hpp"

namespace lumora::desktop {

// What the tray icon reports; all on the GTK main thread.
struct TrayEvents {
    std::function<void(std::string_view item_id)> menu_item;
    // The check mark of a check item, asked each time the menu shows.
    std::function<bool(std::string_view item_id)> checked;
    std::function<void()> left_click;
    std::function<void(const IconRect& icon)> pointer_entered;
    std::function<void()> pointer_left;
};

// The icon lives as long as this object.
class Tray {
public:
    virtual ~Tray() = default;
};

// Creates the tray icon with its menu: a StatusNotifierItem when the
// session has a host for them, else an XEmbed status icon (the only kind
// that reports pointer crossings, and so the only one with a hover panel).
Result<std::unique_ptr<Tray>> create_tray(std::string_view icon_png, TrayEvents events);

}  // namespace lumora::desktop
