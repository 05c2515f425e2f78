#include "desktop/platform/windows/tray_hover.hpp"

namespace lumora::desktop {

HoverChange TrayHover::enter() {
    if (inside_) {
        return HoverChange::none;
    }
    inside_ = true;
    return HoverChange::entered;
}

HoverChange TrayHover::leave() {
    if (!inside_) {
        return HoverChange::none;
    }
    inside_ = false;
    return HoverChange::left;
}

HoverChange TrayHover::popup_opened() { return enter(); }

HoverChange TrayHover::popup_closed() { return leave(); }

HoverChange TrayHover::pointer_moved() { return enter(); }

// A pass too short for the shell's hover delay brings no popup close: the
// poll ends every pass.
HoverChange TrayHover::poll(bool pointer_on_icon) { return pointer_on_icon ? HoverChange::none : leave(); }

}  // namespace lumora::desktop
