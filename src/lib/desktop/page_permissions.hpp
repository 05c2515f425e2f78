#pragma once

#include <string_view>

#include "dispatch/bridge_contract_types.hpp"

namespace lumora::desktop {

// The contract's entry for a shell service the page of the window with
// that label may call; nullptr when it may not (the contract lists each
// service's windows). Commands need no permission; anything else a page
// asks for is refused.
const bridge_contract::Service* permitted_service(std::string_view label, std::string_view service);

}  // namespace lumora::desktop
