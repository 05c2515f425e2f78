#include "desktop/tray_panel.hpp"

#include <gtk/gtk.h>

#include "desktop/window_definitions.hpp"

namespace lumora::desktop {
namespace {

MonitorRect physical_rect(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale, double(scale)};
}

PanelSurroundings read_surroundings(GtkWindow* panel) {
    PanelSurroundings s;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(panel));
    s.window_scale = scale;
    gint width = 0, height = 0;
    gtk_window_get_size(panel, &width, &height);
    if (width > 0 && height > 0) {
        s.panel_width = static_cast<std::uint32_t>(width * scale);
        s.panel_height = static_cast<std::uint32_t>(height * scale);
    }
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(panel));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
            s.monitors.push_back(physical_rect(monitor));
        }
    }
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(panel))) {
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface)) {
            s.window_monitor = physical_rect(monitor);
        }
    }
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) {
        s.primary_monitor = physical_rect(primary);
    }
    return s;
}

}  // namespace

void show_tray_panel(GtkWebWindows& windows, Shell& shell, HoverGeneration& hover, const IconRect& icon) {
    hover.entered();
    GtkWindow* panel = windows.window(tray_panel_label);
    if (panel == nullptr) {
        return;
    }
    const PanelPosition position = place_tray_panel(read_surroundings(panel), icon);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(panel));
    gtk_window_move(panel, position.x / scale, position.y / scale);
    // The window manager drops these when the panel is withdrawn; a hidden
    // GTK window does not send them again by itself.
    gtk_window_stick(panel);
    gtk_window_set_keep_above(panel, TRUE);
    gtk_window_set_skip_taskbar_hint(panel, TRUE);
    gtk_widget_show(GTK_WIDGET(panel));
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
