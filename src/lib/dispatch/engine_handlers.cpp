/*
 * Binds the four configuration commands to the codex_config operations. Each turns the returned
 * status into JSON through to_json or passes its error on, and the other two handlers stay empty.
 */
#include "dispatch/engine_handlers.hpp"

#include "codex_config/config_operations.hpp"

namespace lumora::dispatch {
namespace {

// Shared by all four handlers, so each answers with the same status JSON shape.
Reply status_reply(Result<codex_config::CodexConfigStatus> status) {
    if (!status) return std::move(status).take_error();
    return codex_config::to_json(*status);
}

}  // namespace

CommandHandlers engine_handlers() {
    CommandHandlers handlers;
    handlers.codex_config_status = [] { return status_reply(codex_config::codex_config_status()); };
    handlers.apply_codex_config = [](const ApplyArguments& args) {
        return status_reply(codex_config::apply_codex_config(args.api_key, args.api_base, args.models));
    };
    handlers.install_codex_config = [] { return status_reply(codex_config::install_codex_config()); };
    handlers.clear_codex_config = [] { return status_reply(codex_config::clear_codex_config()); };
    return handlers;
}

}  // namespace lumora::dispatch
