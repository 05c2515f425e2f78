#pragma once

#include <webkit2/webkit2.h>

namespace lumora::desktop {

// The web context of both windows (the second view is related to the first,
// so one web process serves both), set up for two small local pages.
WebKitWebContext* create_web_context();

// Settings of the first view; the view related to it shares them.
void configure_web_view_settings(WebKitSettings* settings);

}  // namespace lumora::desktop
