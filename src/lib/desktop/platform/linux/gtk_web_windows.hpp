#pragma once

// The Linux backend of the shell's windows: GTK 3 windows with WebKitGTK
// views.

#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "desktop/web_windows.hpp"

namespace lumora::desktop {

struct GtkWebWindowsOptions {
    std::string service_base_url;  // the page's content policy allows it
    // Started by WebDriver: views are created as automation-controlled.
    bool automation = false;
};

class GtkWebWindows final : public WebWindows {
public:
    GtkWebWindows(GtkApplication* application, GtkWebWindowsOptions options);
    ~GtkWebWindows() override;  // destroys the windows

    void attach(PageListener& listener) override;
    void create(const WindowDefinition& definition) override;
    void run_script(std::string_view label, const std::string& script) override;
    void show(std::string_view label) override;
    void hide(std::string_view label) override;
    void start_dragging(std::string_view label) override;
    Status open_url(const std::string& url) override;
    std::optional<PanelSurroundings> surroundings(std::string_view label) override;
    void show_inactive_at(std::string_view label, PanelPosition position) override;

    struct Impl;

private:
    // Nullptr when there is no window with that label.
    GtkWindow* window(std::string_view label) const;

    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::desktop
