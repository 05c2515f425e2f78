#include "desktop/command_handlers.hpp"

#include "dispatch/engine_handlers.hpp"
#include "lib/restart/restart.hpp"

namespace lumora::desktop {

dispatch::CommandHandlers command_handlers(std::shared_ptr<update::Updater> updater) {
    dispatch::CommandHandlers handlers = dispatch::engine_handlers();
    handlers.restart_codex = []() -> dispatch::Reply {
        auto result = restart::restart_codex();
        if (!result) {
            return std::move(result).take_error();
        }
        return restart::to_json(*result);
    };
    handlers.check_desktop_update = [updater](const std::string& api_base,
                                              const std::string& window_label) -> dispatch::Reply {
        auto offered = updater->check(api_base, window_label);
        if (!offered) {
            return std::move(offered).take_error();
        }
        if (!*offered) {
            return nlohmann::ordered_json(nullptr);
        }
        return update::to_json(**offered);
    };
    return handlers;
}

}  // namespace lumora::desktop
