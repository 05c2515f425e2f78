#pragma once

// The one table of every bridge call, command or service: each row its
// name and its body. Which page may make it, its arguments and where it
// runs come from the bridge contract (dispatch/calls.hpp runs the rows).

#include <functional>

#include "desktop/settings_store.hpp"
#include "desktop/shell.hpp"
#include "desktop/updates.hpp"
#include "desktop/web_windows.hpp"
#include "dispatch/calls.hpp"
#include "lib/notification/notification_request.hpp"

namespace lumora::desktop {

// What the bodies act on; all outlive the table.
struct CallParts {
    Shell& shell;
    WebWindows& windows;
    SettingsStore& store;
    Updates& updates;
    // Shows a desktop notification; none where the platform has none.
    std::function<void(const notification::NotificationRequest& request)> notify = {};
    // The check of the user's Codex after each configuration write: run
    // (in the background), forgotten on a clear, interrupted (saying whether
    // one was under way), its last report (null for none); unset where the
    // platform has no check.
    struct CodexCheck {
        std::function<void()> start;
        std::function<void()> forget;
        std::function<bool()> interrupt;
        std::function<nlohmann::ordered_json()> last;
    } codex_check = {};
};

dispatch::CallTable bridge_calls(const CallParts& parts);

}  // namespace lumora::desktop
