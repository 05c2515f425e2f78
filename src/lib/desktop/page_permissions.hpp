#pragma once

#include <string_view>

#include "base/result.hpp"
#include "dispatch/bridge_contract_types.hpp"

namespace lumora::desktop {

// Whether the contract lists a window with that label.
bool is_contract_window(std::string_view label);

// The contract's entry for a call the page of the window with that label
// may make (the contract lists each call's windows); an error text for an
// unknown window, and "`name` is not allowed" for any other name.
Result<const bridge_contract::Call*> permitted_call(std::string_view label, std::string_view name);

}  // namespace lumora::desktop
