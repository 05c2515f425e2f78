#include "desktop/web_engine.hpp"

namespace lumora::desktop {

WebKitWebContext* create_web_context() {
    WebKitWebContext* context = webkit_web_context_get_default();
    // Nothing is fetched twice and there is no history to go back to: the
    // smallest cache model keeps no page and hardly any resource cache.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

void configure_web_view_settings(WebKitSettings* settings) {
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The pages are a few hundred pixels of text and small decorations that
    // change a few times a second: painted on the CPU into shared memory they
    // cost less CPU, memory and start-up than a GL compositor (which, with
    // no GPU, runs in software on top).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Features the pages never use.
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

}  // namespace lumora::desktop
