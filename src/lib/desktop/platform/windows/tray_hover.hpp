#pragma once

// Whether the pointer rests on the tray icon, from what the shell tells:
// the first pointer move over the icon enters at once (the panel does not
// wait for the shell's hover delay), and a poll that finds the pointer gone
// leaves; NIN_POPUPOPEN / NIN_POPUPCLOSE, where a shell sends them, count
// too. One enter and one leave per pass of the pointer, whichever of them
// reports it.

namespace lumora::desktop {

enum class HoverChange { none, entered, left };

class TrayHover {
public:
    HoverChange popup_opened();
    HoverChange popup_closed();
    // A pointer move over the icon. While the pointer is on the icon,
    // poll() must be called regularly.
    HoverChange pointer_moved();
    HoverChange poll(bool pointer_on_icon);

    bool polling() const { return inside_; }

private:
    HoverChange enter();
    HoverChange leave();

    bool inside_ = false;
};

}  // namespace lumora::desktop
