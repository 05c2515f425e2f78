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
    shell.emit("tray-usage-refresh", nullptr);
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
