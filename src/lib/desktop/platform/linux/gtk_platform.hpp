#pragma once

#include <memory>

#include "desktop/platform.hpp"

namespace lumora::desktop {

// Linux: one GtkApplication on GLib's main loop, GTK 3 windows with
// WebKitGTK views, a StatusNotifierItem or XEmbed tray, the single instance
// through the session bus (else a socket in a private runtime folder), and
// the XDG data folder.
class GtkPlatform final : public Platform {
public:
    // Reads `--automation` (passed by WebKitWebDriver) and `--background`
    // (the autostart entry), nothing else.
    GtkPlatform(int argc, char** argv);
    ~GtkPlatform() override;

    bool claim_instance(std::function<void()> second_launch, std::function<void()> quit_requested) override;
    int run(std::function<void()> started) override;
    void quit() override;
    MainLoop& main_loop() override;
    std::unique_ptr<WebWindows> create_windows(const WebWindowsOptions& options) override;
    Result<std::unique_ptr<Tray>> create_tray(std::string_view icon_png, TrayEvents events) override;
    std::filesystem::path data_folder() override;
    bool started_at_login() override;
    bool starts_at_login() override;
    Status set_starts_at_login(bool enabled) override;
    void show_notification(const notification::NotificationRequest& request, std::function<void()> clicked) override;
    void show_start_failure(std::string_view message, std::string_view reason) override;
    void relaunch(const std::filesystem::path& installed) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::desktop
