#pragma once

#include <webkit2/webkit2.h>

namespace lumora::desktop {

// Settings of the first view; the tray panel's view is related to it, so it
// shares them and the one web process.
void configure_web_view_settings(WebKitSettings* settings);

}  // namespace lumora::desktop
