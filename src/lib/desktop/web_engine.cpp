#include "desktop/web_engine.hpp"

namespace lumora::desktop {

void configure_web_view_settings(WebKitSettings* settings) {
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The pages are a few hundred pixels of text and small decorations that
    // change a few times a second: painted on the CPU into shared memory they
    // cost less CPU, memory and start-up than a GL compositor (which, with
    // no GPU, runs in software on top).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace lumora::desktop
