#pragma once

#include <string>
#include <string_view>

namespace lumora::desktop {

// The script a backend injects at document start into the app's pages:
// the window's label, the backend's channel (its bridge_channel.js, which
// defines `channel.post(text)` answering a promise of the reply's JSON text
// or rejecting with the error text) and the neutral bridge (bridge.js,
// window.__LUMORA_BRIDGE__ and window.__LUMORA_DELIVER__).
std::string page_bridge_script(std::string_view window_label, std::string_view channel_script);

}  // namespace lumora::desktop
