#include <fstream>

#include <libayatana-appindicator/app-indicator.h>

#include "desktop/runtime_folder.hpp"
#include "desktop/tray_backends.hpp"

namespace lumora::desktop {
namespace {

constexpr const char* icon_name = "lumora-tray";

// StatusNotifierItem hosts draw the menu themselves and report no pointer
// crossings, so there is no hover panel with this kind.
class IndicatorTray final : public Tray {
public:
    IndicatorTray(AppIndicator* indicator, GtkMenu* menu, std::shared_ptr<TrayEvents> events)
        : events_(std::move(events)), indicator_(indicator), menu_(menu) {}

    ~IndicatorTray() override {
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
        gtk_widget_destroy(GTK_WIDGET(menu_));
        g_object_unref(menu_);
    }

private:
    std::shared_ptr<TrayEvents> events_;
    AppIndicator* indicator_;
    GtkMenu* menu_;
};

}  // namespace

Result<std::unique_ptr<Tray>> create_indicator_tray(std::string_view icon_png, std::shared_ptr<TrayEvents> events) {
    // The indicator takes its image by name from a folder, not from memory.
    auto folder = private_runtime_folder();
    if (!folder) {
        return std::move(folder).take_error();
    }
    const std::filesystem::path image = *folder / (std::string(icon_name) + ".png");
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(icon_png.data(), static_cast<std::streamsize>(icon_png.size()));
        if (!out) {
            return fail("cannot write " + image.string());
        }
    }
    AppIndicator* indicator =
        app_indicator_new("com.lumora.desktop", icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) {
        return fail("cannot create the tray icon");
    }
    app_indicator_set_icon_theme_path(indicator, folder->c_str());
    app_indicator_set_icon_full(indicator, icon_name, "Lumora");
    app_indicator_set_title(indicator, "Lumora");
    GtkMenu* menu = build_tray_menu(events);
    app_indicator_set_menu(indicator, menu);
    // Hosts send the middle click here; the first item brings up the window.
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    if (items != nullptr) {
        app_indicator_set_secondary_activate_target(indicator, GTK_WIDGET(items->data));
    }
    g_list_free(items);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<Tray>(std::make_unique<IndicatorTray>(indicator, menu, std::move(events)));
}

}  // namespace lumora::desktop
