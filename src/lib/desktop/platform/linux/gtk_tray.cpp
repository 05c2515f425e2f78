// The tray on Linux: a StatusNotifierItem when the session has a host for
// them, else an XEmbed status icon (the only kind that reports pointer
// crossings, and so the only one with a hover panel).
#include <string>

#include "desktop/platform/linux/tray_backends.hpp"
#include "desktop/tray_menu_items.hpp"

namespace lumora::desktop {
namespace {

// What one menu item's activate handler needs. It holds a shared reference to the events, which
// keeps them alive as long as any item handler does, and the item id passed to menu_item.
struct ItemRoute {
    std::shared_ptr<TrayEvents> events;
    std::string id;
};

void on_item_activated(GtkMenuItem*, gpointer data) {
    auto* route = static_cast<ItemRoute*>(data);
    // With no menu_item callback set, a click is ignored.
    if (route->events->menu_item) {
        route->events->menu_item(route->id);
    }
}

// Sets the check items from TrayEvents::checked without reporting it as a click.
void on_menu_show(GtkWidget* menu, gpointer data) {
    // data is the heap-held shared_ptr that build_tray_menu attached to the menu's show handler.
    auto* events = static_cast<std::shared_ptr<TrayEvents>*>(data);
    gtk_container_foreach(
        GTK_CONTAINER(menu),
        [](GtkWidget* entry, gpointer events_data) {
            // Plain items have no state to set; only check items are updated.
            if (!GTK_IS_CHECK_MENU_ITEM(entry)) return;
            const auto& events = *static_cast<std::shared_ptr<TrayEvents>*>(events_data);
            // Without a checked callback, every check item is shown unchecked.
            const bool checked = events->checked && events->checked(gtk_widget_get_name(entry));
            // Changing a check item's active state emits activate. on_item_activated is blocked
            // around the change, so opening the menu does not report clicks.
            g_signal_handlers_block_matched(entry, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                            reinterpret_cast<gpointer>(on_item_activated), nullptr);
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), checked);
            g_signal_handlers_unblock_matched(entry, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                              reinterpret_cast<gpointer>(on_item_activated), nullptr);
        },
        events);
}

bool session_hosts_status_notifier_items() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        return false;
    }
    // Asks the bus daemon whether any client owns the watcher name, waiting at most 2000 ms. A
    // failed or timed-out call counts as no host.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) {
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

// Builds one entry per tray_menu_items element, in that order. Each widget is named with its item
// id so on_menu_show can ask checked about it. The returned menu's floating reference has been
// sunk, so the caller holds one ordinary reference.
GtkMenu* build_tray_menu(const std::shared_ptr<TrayEvents>& events) {
    GtkWidget* menu = gtk_menu_new();
    for (const TrayMenuItem& item : tray_menu_items) {
        const std::string label(item.label);
        GtkWidget* entry = item.check ? gtk_check_menu_item_new_with_label(label.c_str())
                                      : gtk_menu_item_new_with_label(label.c_str());
        gtk_widget_set_name(entry, std::string(item.id).c_str());
        // Each item's handler owns its ItemRoute, which the closure's destroy notifier deletes
        // when the handler goes.
        g_signal_connect_data(entry, "activate", G_CALLBACK(on_item_activated),
                              new ItemRoute{events, std::string(item.id)},
                              [](gpointer data, GClosure*) { delete static_cast<ItemRoute*>(data); },
                              GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        gtk_widget_show(entry);
    }
    // The show handler gets its own heap copy of the shared events, freed the same way.
    g_signal_connect_data(menu, "show", G_CALLBACK(on_menu_show), new std::shared_ptr<TrayEvents>(events),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<TrayEvents>*>(data); },
                          GConnectFlags(0));
    return GTK_MENU(g_object_ref_sink(menu));
}

Result<std::unique_ptr<Tray>> create_gtk_tray(std::string_view icon_png, TrayEvents events) {
    // Shared so the menu handlers and the chosen tray backend can refer to the same events.
    auto shared = std::make_shared<TrayEvents>(std::move(events));
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* error = nullptr;
    // Decoding succeeds only if the loader exists and both write and close succeed; close reports
    // an image cut short.
    const bool decoded =
        loader != nullptr &&
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon_png.data()), icon_png.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error);
    GdkPixbuf* icon = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (icon == nullptr) {
        // error is still null when the loader itself could not be created, hence the fixed text.
        std::string text = error != nullptr ? error->message : "unknown image error";
        g_clear_error(&error);
        if (loader != nullptr) {
            g_object_unref(loader);
        }
        return fail("cannot decode the tray icon: " + text);
    }
    // The pixbuf belongs to the loader, so a reference is taken before the loader is released.
    g_object_ref(icon);
    g_object_unref(loader);
    // Picks the StatusNotifierItem backend when a watcher owns its bus name, otherwise XEmbed.
    auto tray = session_hosts_status_notifier_items() ? create_status_notifier_tray(icon, shared)
                                                      : create_xembed_tray(icon, shared);
    // Releases the reference taken above once the backend has been created.
    g_object_unref(icon);
    return tray;
}

}  // namespace lumora::desktop
