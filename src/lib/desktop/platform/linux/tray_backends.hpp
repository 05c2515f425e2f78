#pragma once

// The Linux tray: the two icon kinds and the menu they share.

#include <memory>
#include <string_view>

#include <gtk/gtk.h>

#include "base/result.hpp"
#include "desktop/tray.hpp"

namespace lumora::desktop {

Result<std::unique_ptr<Tray>> create_gtk_tray(std::string_view icon_png, TrayEvents events);

// The items in order; activating one reports its id. A check item's mark
// is read afresh each time the menu shows.
GtkMenu* build_tray_menu(const std::shared_ptr<TrayEvents>& events);

Result<std::unique_ptr<Tray>> create_xembed_tray(GdkPixbuf* icon, std::shared_ptr<TrayEvents> events);
Result<std::unique_ptr<Tray>> create_status_notifier_tray(GdkPixbuf* icon, std::shared_ptr<TrayEvents> events);

}  // namespace lumora::desktop
