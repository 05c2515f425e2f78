#pragma once

// The page's six native commands: decodes a command's JSON arguments by its
// contract entry (call_arguments.hpp, as the shell services do), runs its
// handler and answers one JSON reply or one error text. Knows nothing of the
// webview or the tray that call it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "codex_config/catalog_model_input.hpp"
#include "codex_config/result.hpp"
#include "dispatch/background_work.hpp"
#include "dispatch/bridge_contract_types.hpp"
#include "dispatch/call_arguments.hpp"

namespace lumora::dispatch {

using Reply = Result<nlohmann::ordered_json>;
using ReplySink = std::function<void(Reply)>;

struct ApplyArguments {
    std::string api_key;
    std::string api_base;
    std::vector<codex_config::CodexCatalogModelInput> models;
};

// The bodies, bound by the application assembly.
struct CommandHandlers {
    std::function<Reply()> codex_config_status;
    std::function<Reply(const ApplyArguments&)> apply_codex_config;
    std::function<Reply()> install_codex_config;
    std::function<Reply()> clear_codex_config;
    // Runs on a worker thread: it blocks for seconds.
    std::function<Reply()> restart_codex;
    // Runs on a worker thread; `window_label` names the calling page, which
    // owns the pending update.
    std::function<Reply(const std::string& api_base, const std::string& window_label)> check_desktop_update;
};

// The shell's answer to a name that is not a command.
std::string unknown_command_error(std::string_view name);

class CommandDispatcher {
public:
    // Blocking commands and update checks run on `work`, which must outlive
    // the dispatcher's calls.
    CommandDispatcher(CommandHandlers handlers, BackgroundWork& work);
    CommandDispatcher(const CommandDispatcher&) = delete;
    CommandDispatcher& operator=(const CommandDispatcher&) = delete;

    // The contract's entry of the command of that name; nullptr when `name`
    // is not one of the six (exact, case-sensitive).
    static const bridge_contract::Call* command(std::string_view name);
    static bool handles(std::string_view name) { return command(name) != nullptr; }

    // Commands that run on the main thread reply before this returns; the
    // others reply later, from their worker. An argument error replies at
    // once and runs nothing of the body.
    void dispatch(std::string_view name, const nlohmann::json& args, const std::string& window_label,
                  ReplySink reply);

private:
    CommandHandlers handlers_;
    BackgroundWork& work_;
};

}  // namespace lumora::dispatch
