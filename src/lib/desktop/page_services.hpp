#pragma once

// The shell services the pages call besides the native commands: one
// table of name -> handler. Which page may call which, and where each
// runs, come from the bridge contract.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/ordered_replies.hpp"
#include "desktop/settings_store.hpp"
#include "desktop/web_windows.hpp"
#include "lib/notification/notification_request.hpp"

namespace lumora::desktop {

// Called once with the reply, from any thread.
using ReplySink = std::function<void(Reply)>;

// What the services act on; the shell provides it. Main thread.
class ServiceHost {
public:
    virtual ~ServiceHost() = default;
    virtual SettingsStore& store() = 0;
    virtual WebWindows& windows() = 0;
    // The page has registered its listeners: send what waited for it.
    virtual void page_ready(const std::string& label) = 0;
    virtual void exit(int code) = 0;
    virtual void restart() = 0;
    // Off the main thread; replies when done.
    virtual void download_and_install(const std::string& label, std::int64_t rid, ReplySink reply) = 0;
    virtual void show_notification(const notification::NotificationRequest& request) = 0;
};

using ServiceHandler = void (*)(ServiceHost& host, const std::string& label, const nlohmann::json& args,
                                ReplySink reply);

// Nullptr when no service has that name.
ServiceHandler find_service(std::string_view name);

}  // namespace lumora::desktop
