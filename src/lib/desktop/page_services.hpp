#pragma once

// The shell services the pages call besides the native commands: one
// entry per service, each handler holding what it needs. Which page may
// call which, their arguments and where each runs come from the bridge
// contract.

#include "desktop/settings_store.hpp"
#include "desktop/shell.hpp"
#include "desktop/updates.hpp"
#include "desktop/web_windows.hpp"
#include "dispatch/background_work.hpp"
#include "lib/notification/notification_request.hpp"

namespace lumora::desktop {

// What the services act on; all outlive the table.
struct ServiceParts {
    Shell& shell;
    WebWindows& windows;
    SettingsStore& store;
    Updates& updates;
    dispatch::BackgroundWork& work;
    // Shows a desktop notification; none where the platform has none.
    std::function<void(const notification::NotificationRequest& request)> notify = {};
};

CallTable page_services(const ServiceParts& parts);

}  // namespace lumora::desktop
