#include "desktop/page_bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace lumora::desktop {

extern const std::string_view bridge_core_script;

std::string page_bridge_script(std::string_view window_label, std::string_view channel_script) {
    // ASCII only, so the label is a valid script literal whatever it holds.
    const std::string label =
        nlohmann::json(std::string(window_label)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return "const windowLabel = " + label + ";\n" + std::string(channel_script) + "\n" +
           std::string(bridge_core_script);
}

}  // namespace lumora::desktop
