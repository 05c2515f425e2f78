// GtkStatusIcon is deprecated in GTK 3 but it is the only XEmbed tray icon
// GTK offers, and the only tray kind that reports pointer crossings.
#include <cstring>

#include "app_identity.hpp"
#include "desktop/platform/linux/tray_backends.hpp"

// Turns off deprecation warnings up to the matching end marker at the bottom, covering every
// GtkStatusIcon call.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace lumora::desktop {
namespace {

class XEmbedTray final : public Tray {
public:
    // on_embedded is also called once directly, since the icon may already be embedded by the time
    // its handler is connected; otherwise it returns early.
    XEmbedTray(GdkPixbuf* icon, std::shared_ptr<TrayEvents> events)
        : events_(std::move(events)), menu_(build_tray_menu(events_)), icon_(gtk_status_icon_new_from_pixbuf(icon)) {
        gtk_status_icon_set_tooltip_text(icon_, "Lumora");
        gtk_status_icon_set_title(icon_, "Lumora");
        gtk_status_icon_set_name(icon_, std::string(identity::identifier).c_str());
        g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button_release), this);
        g_signal_connect(icon_, "popup-menu", G_CALLBACK(on_popup_menu), this);
        g_signal_connect(icon_, "notify::embedded", G_CALLBACK(on_embedded), this);
        gtk_status_icon_set_visible(icon_, TRUE);
        on_embedded(G_OBJECT(icon_), nullptr, this);
    }

    // The plug's handlers and weak pointer are removed first, so a plug that outlives the tray
    // neither calls into it nor writes to plug_.
    ~XEmbedTray() override {
        if (plug_ != nullptr) {
            g_signal_handlers_disconnect_by_data(plug_, this);
            g_object_remove_weak_pointer(G_OBJECT(plug_), reinterpret_cast<gpointer*>(&plug_));
        }
        g_signal_handlers_disconnect_by_data(icon_, this);
        gtk_status_icon_set_visible(icon_, FALSE);
        g_object_unref(icon_);
        gtk_widget_destroy(GTK_WIDGET(menu_));
        g_object_unref(menu_);
    }

private:
    // Only a plain release of button 1 with a left_click handler is consumed with TRUE; anything
    // else goes on to GTK's own handling.
    static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<XEmbedTray*>(data);
        if (event->button == 1 && event->type == GDK_BUTTON_RELEASE && self->events_->left_click) {
            self->events_->left_click();
            return TRUE;
        }
        return FALSE;
    }

    // The button and time passed with the menu request are not used; the menu opens at the
    // pointer.
    static void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) {
        auto* self = static_cast<XEmbedTray*>(data);
        gtk_menu_popup_at_pointer(self->menu_, nullptr);
    }

    // The icon's own widget is a plug made for it once a tray host embeds
    // it; crossings are read there.
    static void on_embedded(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<XEmbedTray*>(data);
        // Nothing to do until embedded, and a plug already found keeps its handlers, so repeated
        // notifications connect nothing twice.
        if (!gtk_status_icon_is_embedded(self->icon_) || self->plug_ != nullptr) {
            return;
        }
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* node = toplevels; node != nullptr; node = node->next) {
            GtkWidget* widget = GTK_WIDGET(node->data);
            // The plug is found among all toplevels by its type name; the first match is taken.
            if (std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkTrayIcon") == 0) {
                self->plug_ = widget;
                break;
            }
        }
        g_list_free(toplevels);
        if (self->plug_ == nullptr) {
            return;
        }
        // The weak pointer clears plug_ if the plug is destroyed, so a later embedding searches
        // again.
        g_object_add_weak_pointer(G_OBJECT(self->plug_), reinterpret_cast<gpointer*>(&self->plug_));
        gtk_widget_add_events(self->plug_, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
        g_signal_connect(self->plug_, "enter-notify-event", G_CALLBACK(on_crossing), self);
        g_signal_connect(self->plug_, "leave-notify-event", G_CALLBACK(on_crossing), self);
    }

    // Always returns FALSE so the plug's other handlers still see the crossing. An enter reports
    // the icon's current rectangle; a leave reports nothing.
    static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
        auto* self = static_cast<XEmbedTray*>(data);
        // Grabs by the menu send crossings too; only real pointer moves count.
        if (event->mode != GDK_CROSSING_NORMAL || event->detail == GDK_NOTIFY_INFERIOR) {
            return FALSE;
        }
        if (event->type == GDK_ENTER_NOTIFY) {
            if (self->events_->pointer_entered) {
                self->events_->pointer_entered(self->icon_rect());
            }
        } else if (self->events_->pointer_left) {
            self->events_->pointer_left();
        }
        return FALSE;
    }

    // Read at the moment of need: right after embedding it is still 1 × 1.
    IconRect icon_rect() const {
        GdkRectangle area{};
        // When GTK cannot tell the geometry a default IconRect is returned; a known one is built
        // with its last field true.
        if (!gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr)) {
            return IconRect{};
        }
        return IconRect{double(area.x), double(area.y), double(area.width), double(area.height), true};
    }

    std::shared_ptr<TrayEvents> events_;
    GtkMenu* menu_;
    GtkStatusIcon* icon_;
    GtkWidget* plug_ = nullptr;
};

}  // namespace

// Always succeeds; the icon appears once a tray host embeds it.
Result<std::unique_ptr<Tray>> create_xembed_tray(GdkPixbuf* icon, std::shared_ptr<TrayEvents> events) {
    return std::unique_ptr<Tray>(std::make_unique<XEmbedTray>(icon, std::move(events)));
}

}  // namespace lumora::desktop

G_GNUC_END_IGNORE_DEPRECATIONS
