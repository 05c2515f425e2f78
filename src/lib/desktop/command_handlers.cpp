/*
 * Starts from the engine's handler set and replaces two bodies: the Codex restart, whose result or
 * error becomes the reply, and the update check, which forwards its arguments to the given
 * updates.
 */
#include "desktop/command_handlers.hpp"

#include "dispatch/engine_handlers.hpp"
#include "lib/restart/restart.hpp"

namespace lumora::desktop {

dispatch::CommandHandlers command_handlers(Updates& updates) {
    dispatch::CommandHandlers handlers = dispatch::engine_handlers();
    handlers.restart_codex = []() -> dispatch::Reply {
        auto result = restart::restart_codex();
        if (!result) {
            return std::move(result).take_error();
        }
        return restart::to_json(*result);
    };
    handlers.check_desktop_update = [&updates](const std::string& api_base, const std::string& window_label) {
        return updates.check(api_base, window_label);
    };
    return handlers;
}

}  // namespace lumora::desktop
