#pragma once

#include <string>
#include <string_view>

namespace lumora::desktop {

// The policy the page is served with: its own assets, and requests to the
// relay service, nothing else.
std::string content_security_policy(std::string_view service_base_url);

}  // namespace lumora::desktop
