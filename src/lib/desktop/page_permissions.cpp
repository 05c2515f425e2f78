#include "desktop/page_permissions.hpp"

#include "bridge_contract.hpp"

namespace lumora::desktop {

const bridge_contract::Service* permitted_service(std::string_view label, std::string_view service) {
    unsigned window_bit = 0;
    for (std::size_t i = 0; i < bridge_contract::windows.size(); ++i) {
        if (bridge_contract::windows[i] == label) {
            window_bit = 1u << i;
        }
    }
    for (const bridge_contract::Service& entry : bridge_contract::services) {
        if (entry.name == service) {
            return (entry.windows & window_bit) != 0 ? &entry : nullptr;
        }
    }
    return nullptr;
}

}  // namespace lumora::desktop
