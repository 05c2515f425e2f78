#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "desktop/tray.hpp"
#include "lib/notification/notification_request.hpp"

namespace lumora::desktop {

// The notification-area icon (Shell_NotifyIconW, version 4) with the
// tooltip "Lumora" and the menu of tray_menu_items, owned by a hidden
// top-level window that also hears TaskbarCreated and adds the icon again.
class Win32Tray : public Tray {
public:
    // The icon's balloon; `clicked` runs on the main thread when the user
    // clicks it.
    virtual void show_balloon(const notification::NotificationRequest& request, std::function<void()> clicked) = 0;
};

Result<std::unique_ptr<Win32Tray>> create_win32_tray(std::string_view icon_png, TrayEvents events);

}  // namespace lumora::desktop
