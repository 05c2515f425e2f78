#pragma once

// The page's six native commands: decodes a command's JSON arguments, runs
// its handler and answers one JSON reply or one error text. Knows nothing of
// the webview or the tray that call it.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "codex_config/catalog_model_input.hpp"
#include "codex_config/result.hpp"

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
    std::function<Reply()> restart_codex;
    // Runs on a worker thread; `window_label` names the calling page, which
    // owns the pending update.
    std::function<Reply(const std::string& api_base, const std::string& window_label)> check_desktop_update;
};

// The shell's answer to a name that is not a command.
std::string unknown_command_error(std::string_view name);

class CommandDispatcher {
public:
    explicit CommandDispatcher(CommandHandlers handlers);
    ~CommandDispatcher();  // waits for update checks still running
    CommandDispatcher(const CommandDispatcher&) = delete;
    CommandDispatcher& operator=(const CommandDispatcher&) = delete;

    // Whether `name` is one of the six commands (exact, case-sensitive).
    static bool handles(std::string_view name);

    // Synchronous commands reply before this returns; check_desktop_update
    // replies later, from its worker thread. An argument error replies at
    // once and runs nothing of the body.
    void dispatch(std::string_view name, const nlohmann::json& args, const std::string& window_label,
                  ReplySink reply);

private:
    CommandHandlers handlers_;
    std::mutex workers_mutex_;
    std::vector<std::thread> workers_;
};

}  // namespace lumora::dispatch
