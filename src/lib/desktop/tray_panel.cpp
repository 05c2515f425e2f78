#include "desktop/tray_panel.hpp"

#include "desktop/window_definitions.hpp"

namespace lumora::desktop {

void show_tray_panel(WebWindows& windows, Shell& shell, HoverGeneration& hover, const IconRect& icon) {
    hover.entered();
    const auto surroundings = windows.surroundings(tray_panel_label);
    if (!surroundings) {
        return;
    }
    windows.show_inactive_at(tray_panel_label, place_tray_panel(*surroundings, icon));
    // Moved onto a monitor of another scale, the panel took that scale's
    // size: placed again with it, or a panel above the icon would cover it.
    if (const auto moved = windows.surroundings(tray_panel_label);
        moved && moved->window_scale != surroundings->window_scale) {
        windows.show_inactive_at(tray_panel_label, place_tray_panel(*moved, icon));
    }
    shell.emit(bridge_contract::Event::tray_usage_refresh, nullptr);
}

void schedule_tray_panel_hide(MainThread& main_thread, Shell& shell, std::shared_ptr<HoverGeneration> hover) {
    const std::uint64_t generation = hover->left();
    main_thread.post_after(tray_panel_hide_delay, [&shell, hover = std::move(hover), generation] {
        if (hover->is_current(generation)) {
            shell.hide_tray_panel();
        }
    });
}

}  // namespace lumora::desktop
