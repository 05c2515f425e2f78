#include "desktop/command_handlers.hpp"

#include "codex_config/config_operations.hpp"
#include "lib/restart/restart.hpp"

namespace lumora::desktop {
namespace {

dispatch::Reply status_reply(Result<codex_config::CodexConfigStatus> status) {
    if (!status) {
        return std::move(status).take_error();
    }
    return codex_config::to_json(*status);
}

}  // namespace

dispatch::CommandHandlers command_handlers(std::shared_ptr<update::Updater> updater) {
    dispatch::CommandHandlers handlers;
    handlers.codex_config_status = [] { return status_reply(codex_config::codex_config_status()); };
    handlers.apply_codex_config = [](const dispatch::ApplyArguments& args) {
        return status_reply(codex_config::apply_codex_config(args.api_key, args.api_base, args.models));
    };
    handlers.install_codex_config = [] { return status_reply(codex_config::install_codex_config()); };
    handlers.clear_codex_config = [] { return status_reply(codex_config::clear_codex_config()); };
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
