/*
 * Tracks whether the pointer rests on the tray icon. Once either popup message arrives,
 * pointer_moved stops reporting entries and poll stops reporting leaves, so the popup messages
 * alone decide from then on.
 */
#include "desktop/win32/tray_hover.hpp"

namespace lumora::desktop {

HoverChange TrayHover::popup_opened() {
    // The shell reports crossings itself from now on.
    popups_seen_ = true;
    if (inside_) {
        return HoverChange::none;
    }
    inside_ = true;
    return HoverChange::entered;
}

HoverChange TrayHover::popup_closed() {
    popups_seen_ = true;
    if (!inside_) {
        return HoverChange::none;
    }
    inside_ = false;
    return HoverChange::left;
}

HoverChange TrayHover::pointer_moved() {
    if (inside_ || popups_seen_) {
        return HoverChange::none;
    }
    inside_ = true;
    return HoverChange::entered;
}

// This only ever reports a leave; entries come from pointer_moved or popup_opened.
HoverChange TrayHover::poll(bool pointer_on_icon) {
    if (!polling() || pointer_on_icon) {
        return HoverChange::none;
    }
    inside_ = false;
    return HoverChange::left;
}

}  // namespace lumora::desktop
