// The tray as a StatusNotifierItem of our own over D-Bus, with the menu
// exported by libdbusmenu: hosts send a left click as Activate, which
// brings up the main window, and draw the menu on a right click. (The
// indicator library answers Activate with the menu.)
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <libdbusmenu-glib/server.h>

#include "app_identity.hpp"
#include "desktop/platform/linux/tray_backends.hpp"
#include "desktop/tray_menu_items.hpp"

namespace lumora::desktop {
namespace {

// The item's object path and the libdbusmenu menu's path; the Menu property reports the latter.
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
// Used both as the bus name that is watched and as the interface the registration call goes to.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// Parsed into node_ by each tray; its single interface is what on_bus registers at item_path, and
// GDBus checks incoming calls and property reads against it.
const char* const item_interface_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The icon as StatusNotifierItem pixmaps want it: ARGB32 in network order.
GVariant* icon_pixmaps(GdkPixbuf* icon) {
    // gdk_pixbuf_add_alpha returns a new pixbuf with four bytes per pixel, RGBA, whether or not
    // the source had alpha, so the loop can step by 4; it is released after the copy.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0);
    const int width = gdk_pixbuf_get_width(rgba);
    const int height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    GByteArray* argb = g_byte_array_sized_new(static_cast<guint>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are addressed through the stride, since a pixbuf row can be longer than width ×
            // 4.
            const guchar* p = pixels + y * stride + x * 4;
            // Moves alpha to the front: RGBA bytes 10,20,30,255 become 255,10,20,30.
            const guchar pixel[4] = {p[3], p[0], p[1], p[2]};
            g_byte_array_append(argb, pixel, 4);
        }
    }
    g_object_unref(rgba);
    // The variant holds its own copy of the bytes, which is why the array can be released next.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb->data, argb->len, 1);
    g_byte_array_unref(argb);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // One pixmap of the icon's own size; the builder's result is floating and the constructor
    // sinks it.
    g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
    return g_variant_builder_end(&builder);
}

class StatusNotifierTray final : public Tray {
public:
    // The menu is exported before the name is requested, so it exists when a host first reads
    // Menu. The bus name carries the process id, one item per process.
    StatusNotifierTray(GdkPixbuf* icon, std::shared_ptr<TrayEvents> events)
        : events_(std::move(events)), context_menu_(build_tray_menu(events_)),
          pixmaps_(g_variant_ref_sink(icon_pixmaps(icon))),
          node_(g_dbus_node_info_new_for_xml(item_interface_xml, nullptr)),
          name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1") {
        export_menu();
        owner_id_ = g_bus_own_name(G_BUS_TYPE_SESSION, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, nullptr,
                                   nullptr, this, nullptr);
        // A watcher that (re)appears learns of the item again.
        watch_id_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, nullptr, this, nullptr);
    }

    // Watching stops first so no registration call starts during teardown; the object is
    // unregistered only if on_bus registered it, and the connection is released after that.
    ~StatusNotifierTray() override {
        g_bus_unwatch_name(watch_id_);
        if (bus_ != nullptr && registration_ != 0) {
            g_dbus_connection_unregister_object(bus_, registration_);
        }
        g_bus_unown_name(owner_id_);
        g_clear_object(&bus_);
        g_object_unref(menu_server_);
        g_object_unref(menu_root_);
        g_dbus_node_info_unref(node_);
        g_variant_unref(pixmaps_);
        gtk_widget_destroy(GTK_WIDGET(context_menu_));
        g_object_unref(context_menu_);
    }

private:
    // Allocated per menu item and deleted by the signal's destroy notify, so it lives exactly as
    // long as that connection on the item.
    struct ItemRoute {
        StatusNotifierTray* tray;
        std::string id;
    };

    // Each item is appended to the root and its own reference dropped, so the root keeps the items
    // alive; check items are also listed for update_check_marks.
    void export_menu() {
        menu_server_ = dbusmenu_server_new(menu_path);
        menu_root_ = dbusmenu_menuitem_new();
        for (const TrayMenuItem& entry : tray_menu_items) {
            DbusmenuMenuitem* item = dbusmenu_menuitem_new();
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, std::string(entry.label).c_str());
            if (entry.check) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                               DBUSMENU_MENUITEM_TOGGLE_CHECK);
                check_items_.emplace_back(item, std::string(entry.id));
            }
            g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
                                  new ItemRoute{this, std::string(entry.id)},
                                  [](gpointer data, GClosure*) { delete static_cast<ItemRoute*>(data); },
                                  GConnectFlags(0));
            dbusmenu_menuitem_child_append(menu_root_, item);
            g_object_unref(item);
        }
        update_check_marks();
        // Hosts ask before they draw the menu; the mark is read afresh then.
        g_signal_connect(menu_root_, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(on_about_to_show), this);
        dbusmenu_server_set_root(menu_server_, menu_root_);
    }

    // Without a checked callback every check item shows unchecked.
    void update_check_marks() {
        for (const auto& [item, id] : check_items_) {
            const bool checked = events_->checked && events_->checked(id);
            dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                               checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                       : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        }
    }

    static gboolean on_about_to_show(DbusmenuMenuitem*, gpointer data) {
        static_cast<StatusNotifierTray*>(data)->update_check_marks();
        return FALSE;
    }

    // Reports the item's id through menu_item when that is set, then refreshes the marks so a
    // toggled check item shows its new state.
    static void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
        auto* route = static_cast<ItemRoute*>(data);
        if (route->tray->events_->menu_item) {
            route->tray->events_->menu_item(route->id);
        }
        // not every host asks before showing the menu again
        route->tray->update_check_marks();
    }

    // Runs when the session connection is acquired, before the name is owned. It keeps a reference
    // to the connection for the destructor and register_with_watcher, and registers the object
    // with this tray as user data.
    static void on_bus(GDBusConnection* bus, const char*, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        self->bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
        // Only method calls and property reads are handled; no property can be set.
        static const GDBusInterfaceVTable vtable = {on_call, on_get_property, nullptr, {}};
        self->registration_ =
            g_dbus_connection_register_object(bus, item_path, self->node_->interfaces[0], &vtable, self, nullptr, nullptr);
        self->register_with_watcher();
    }

    static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
        static_cast<StatusNotifierTray*>(data)->register_with_watcher();
    }

    // Called from on_bus and whenever a watcher appears; the guard drops calls made before the
    // object is registered, which on_bus covers later. No reply is awaited or read, so a missing
    // watcher goes unnoticed.
    void register_with_watcher() {
        if (bus_ == nullptr || registration_ == 0) {
            return;
        }
        g_dbus_connection_call(bus_, watcher_name, "/StatusNotifierWatcher", watcher_name,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        // Every method, including SecondaryActivate and Scroll which do nothing here, gets an
        // empty reply at once, before any action runs.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (g_strcmp0(method, "Activate") == 0) {
            if (self->events_->left_click) {
                self->events_->left_click();
            }
        } else if (g_strcmp0(method, "ContextMenu") == 0) {
            // Hosts that do not draw the exported menu ask for ours.
            gtk_menu_popup_at_pointer(self->context_menu_, nullptr);
        }
    }

    // Unknown names return nullptr. An empty IconName leaves hosts with IconPixmap, which hands
    // out a new reference to the prebuilt variant.
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                     GError**, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        const std::string name(property);
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(std::string(identity::identifier).c_str());
        if (name == "Title") return g_variant_new_string(std::string(identity::product_name).c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconName") return g_variant_new_string("");
        if (name == "IconPixmap") return g_variant_ref(self->pixmaps_);
        // No icon name and no pixmaps, the product name as title and an empty description.
        if (name == "ToolTip") {
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 std::string(identity::product_name).c_str(), "");
        }
        // FALSE tells hosts the item is not only a menu, so a primary click arrives as Activate.
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(menu_path);
        return nullptr;
    }

    std::shared_ptr<TrayEvents> events_;
    GtkMenu* context_menu_;
    GVariant* pixmaps_;
    GDBusNodeInfo* node_;
    std::string name_;
    DbusmenuServer* menu_server_ = nullptr;
    DbusmenuMenuitem* menu_root_ = nullptr;
    // owned by menu_root_
    std::vector<std::pair<DbusmenuMenuitem*, std::string>> check_items_;
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    guint owner_id_ = 0;
    guint watch_id_ = 0;
};

}  // namespace

// Always succeeds; the bus work starts here and its results arrive later through the callbacks.
Result<std::unique_ptr<Tray>> create_status_notifier_tray(GdkPixbuf* icon, std::shared_ptr<TrayEvents> events) {
    return std::unique_ptr<Tray>(std::make_unique<StatusNotifierTray>(icon, std::move(events)));
}

}  // namespace lumora::desktop
