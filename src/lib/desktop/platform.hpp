#pragma once

// What one platform gives the application (src/lib/desktop/platform/<name>/):
// the event loop, the single instance, the windows, the tray and the
// per-user folders. The application is assembled over it once, in
// application.cpp; each platform's main() makes its Platform and calls
// run_application().

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/tray.hpp"
#include "desktop/web_windows.hpp"
#include "lib/notification/notification_request.hpp"

namespace lumora::desktop {

struct WebWindowsOptions {
    std::string service_base_url;  // the page's content policy allows it
};

class Platform {
public:
    virtual ~Platform() = default;

    // Before run(): claims the single instance. False when a running copy
    // took this launch over (it brings up its main window); the process then
    // ends with 0. `second_launch` runs on the main thread each time a later
    // launch hands over to this one; `quit_requested` when something outside
    // asks the running copy to end (Windows' installer, before it replaces
    // the programs), and takes the menu's quit road.
    virtual bool claim_instance(std::function<void()> second_launch, std::function<void()> quit_requested) = 0;

    // Runs the event loop on this thread until quit(); `started` runs on it
    // once, when the loop is up. Answers the loop's own exit status (not
    // 0 when the loop could not start).
    virtual int run(std::function<void()> started) = 0;
    // Main thread: run() returns once what is running now has finished.
    virtual void quit() = 0;

    virtual MainLoop& main_loop() = 0;
    // Main thread, once the loop is up.
    virtual std::unique_ptr<WebWindows> create_windows(const WebWindowsOptions& options) = 0;
    // Main thread: the icon with its menu (tray_menu_items) and tooltip
    // "Lumora"; it goes with the returned object. Its events come on the
    // main thread.
    virtual Result<std::unique_ptr<Tray>> create_tray(std::string_view icon_png, TrayEvents events) = 0;

    // The per-user folder of the page's settings store.
    virtual std::filesystem::path data_folder() = 0;

    // Started at login (--background): the main window waits to be asked for.
    virtual bool started_at_login() = 0;
    // Whether the system starts the program at login, read from where the
    // system keeps that (each time: the user may change it elsewhere), and
    // switching it.
    virtual bool starts_at_login() = 0;
    virtual Status set_starts_at_login(bool enabled) = 0;
    // Main thread: a desktop notification under the program's identity;
    // `clicked` runs on the main thread when the user clicks it.
    virtual void show_notification(const notification::NotificationRequest& request,
                                   std::function<void()> clicked) = 0;

    // After run() has returned and everything is taken down, when start-up
    // failed: tells the user, who started a program without a console
    // (`message` is the fixed text, `reason` what failed).
    virtual void show_start_failure(std::string_view message, std::string_view reason) = 0;

    // After run() has returned and everything is taken down, when the page
    // asked for a restart and no installer will start the program itself:
    // lets go of the single instance and starts the program again.
    // `installed` is the program file an update replaced ("" for this one).
    virtual void relaunch(const std::filesystem::path& installed) = 0;
};

}  // namespace lumora::desktop
