#pragma once

// The tray icon's balloon (Shell_NotifyIcon with NIF_INFO) for a
// notification request. The Windows tray owns the icon's
// NOTIFYICONDATAW; this fills in the balloon's part of it, to be sent
// with NIM_MODIFY.

#include <windows.h>
#include <shellapi.h>

#include "lib/notification/notification_request.hpp"

namespace lumora::notification {

// Sets NIF_INFO, the title "Lumora" and the text (UTF-16, cut at a whole
// character to fit szInfo), leaving the icon's other fields as they are.
void fill_balloon(NOTIFYICONDATAW& icon, const NotificationRequest& request);

}  // namespace lumora::notification
