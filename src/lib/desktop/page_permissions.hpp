#pragma once

#include <span>
#include <string_view>

namespace lumora::desktop {

// The shell services the pages of both windows may call, besides the
// native commands. Anything else a page asks for is refused.
std::span<const std::string_view> permitted_services();

bool is_permitted_service(std::string_view name);

}  // namespace lumora::desktop
