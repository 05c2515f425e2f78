/*
 * Checks a page call against the bridge contract, where each call lists its allowed windows as a
 * bit mask indexed by the order of the windows.
 */
#include "desktop/page_permissions.hpp"

#include "bridge_contract.hpp"

namespace lumora::desktop {

bool is_contract_window(std::string_view label) {
    for (std::string_view window : bridge_contract::windows) {
        if (window == label) {
            return true;
        }
    }
    return false;
}

Result<const bridge_contract::Call*> permitted_call(std::string_view label, std::string_view name) {
    unsigned window_bit = 0;
    for (std::size_t i = 0; i < bridge_contract::windows.size(); ++i) {
        if (bridge_contract::windows[i] == label) {
            // Bit i stands for the contract's i-th window, so a label at index 2 gives 4.
            window_bit = 1u << i;
        }
    }
    if (window_bit == 0) {
        return fail("unknown window `" + std::string(label) + "`");
    }
    const bridge_contract::Call* call = bridge_contract::find_call(name);
    if (call == nullptr || (call->windows & window_bit) == 0) {
        // Unknown and forbidden names give the same text.
        return fail("`" + std::string(name) + "` is not allowed");
    }
    return call;
}

}  // namespace lumora::desktop
