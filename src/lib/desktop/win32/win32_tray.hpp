#pragma once

#include <memory>
#include <string_view>

#include "codex_config/result.hpp"
#include "desktop/tray.hpp"

namespace lumora::desktop {

// The notification-area icon (Shell_NotifyIconW, version 4) with the
// tooltip "Lumora" and the menu of tray_menu_items, owned by a hidden
// top-level window that also hears TaskbarCreated and adds the icon again.
Result<std::unique_ptr<Tray>> create_win32_tray(std::string_view icon_png, TrayEvents events);

}  // namespace lumora::desktop
