#pragma once

// Whether the pointer rests on the tray icon, from what the shell tells:
// NIN_POPUPOPEN / NIN_POPUPCLOSE where it sends them; else the pointer
// moves over the icon and a poll that finds the pointer gone. One enter
// and one leave per pass of the pointer, whichever of the two reports it.

namespace lumora::desktop {

enum class HoverChange { none, entered, left };

class TrayHover {
public:
    HoverChange popup_opened();
    HoverChange popup_closed();
    // A pointer move over the icon. While the pointer is on the icon and
    // the shell sends no popup messages, poll() must be called regularly.
    HoverChange pointer_moved();
    HoverChange poll(bool pointer_on_icon);

    bool polling() const { return inside_ && !popups_seen_; }

private:
    bool inside_ = false;
    bool popups_seen_ = false;
};

}  // namespace lumora::desktop
