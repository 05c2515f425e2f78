#pragma once

// Desktop notifications through GIO's GNotification: sent under the
// application's id, so the desktop's per-application settings can silence
// them (org.freedesktop.Notifications, GNOME's own service, or the portal
// when sandboxed: GIO picks). Clicking one activates the application action
// registered here.

#include <functional>

#include <gio/gio.h>

#include "lib/notification/notification_request.hpp"

namespace lumora::desktop {

// Registers the action a notification's click runs; call once at start.
void add_notification_click_action(GApplication* app, std::function<void()> on_click);

// One notification at a time: a newer one replaces the one still shown.
void send_notification(GApplication* app, const notification::NotificationRequest& request);

}  // namespace lumora::desktop
