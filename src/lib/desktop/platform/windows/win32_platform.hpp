#pragma once

// The Windows platform of the desktop application: the thread's message
// loop, a per-session single instance, WebView2 windows, the
// notification-area icon and the per-user folders.

#include <memory>

#include "desktop/platform.hpp"
#include "desktop/platform/windows/single_instance.hpp"
#include "desktop/platform/windows/win32_main_loop.hpp"
#include "desktop/platform/windows/win32_tray.hpp"

namespace lumora::desktop {

class Win32Platform final : public Platform {
public:
    Win32Platform();
    ~Win32Platform() override;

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

private:
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<Win32MainLoop> loop_;
    // The tray the application holds, while it holds it: balloons go
    // through its icon.
    Win32Tray* tray_ = nullptr;
};

}  // namespace lumora::desktop
