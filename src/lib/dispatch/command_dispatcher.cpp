#include "dispatch/command_dispatcher.hpp"

#include <array>

namespace lumora::dispatch {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 6> kCommands = {
    "codex_config_status", "apply_codex_config", "install_codex_config",
    "clear_codex_config",  "restart_codex",      "check_desktop_update",
};

Error argument_error(std::string_view command, std::string_view key, const std::string& description) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                "`: " + description);
}

Result<std::string> string_argument(std::string_view command, const json& args, const char* key) {
    if (!args.is_object() || !args.contains(key)) {
        return argument_error(command, key, std::string("missing required key ") + key);
    }
    const json& value = args.at(key);
    if (!value.is_string()) {
        return argument_error(command, key, "invalid type: " + codex_config::json_type_name(value) +
                                                ", expected a string");
    }
    return value.get<std::string>();
}

Result<std::vector<codex_config::CodexCatalogModelInput>> models_argument(std::string_view command,
                                                                          const json& args) {
    if (!args.is_object() || !args.contains("models")) {
        return argument_error(command, "models", "missing required key models");
    }
    const json& value = args.at("models");
    if (!value.is_array()) {
        return argument_error(command, "models", "invalid type: " + codex_config::json_type_name(value) +
                                                     ", expected a sequence");
    }
    std::vector<codex_config::CodexCatalogModelInput> models;
    models.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        codex_config::ModelInputProblem problem;
        auto model = codex_config::decode_model_input(value[i], &problem);
        if (!model) {
            const std::string where = problem.key.empty() ? "" : " `" + problem.key + "`";
            return argument_error(command, "models",
                                  "element " + std::to_string(i) + where + ": " + problem.description);
        }
        models.push_back(std::move(*model));
    }
    return models;
}

}  // namespace

std::string unknown_command_error(std::string_view name) { return "command " + std::string(name) + " not found"; }

CommandDispatcher::CommandDispatcher(CommandHandlers handlers) : handlers_(std::move(handlers)) {}

CommandDispatcher::~CommandDispatcher() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(workers_mutex_);
        workers.swap(workers_);
    }
    for (std::thread& worker : workers) worker.join();
}

bool CommandDispatcher::handles(std::string_view name) {
    for (std::string_view command : kCommands) {
        if (command == name) return true;
    }
    return false;
}

void CommandDispatcher::dispatch(std::string_view name, const json& args, const std::string& window_label,
                                 ReplySink reply) {
    auto run = [&](const std::function<Reply()>& body) {
        if (!body) return reply(fail(unknown_command_error(name)));
        reply(body());
    };
    if (name == "codex_config_status") return run(handlers_.codex_config_status);
    if (name == "install_codex_config") return run(handlers_.install_codex_config);
    if (name == "clear_codex_config") return run(handlers_.clear_codex_config);
    if (name == "restart_codex") return run(handlers_.restart_codex);
    if (name == "apply_codex_config") {
        auto api_key = string_argument(name, args, "apiKey");
        if (!api_key) return reply(std::move(api_key).take_error());
        auto api_base = string_argument(name, args, "apiBase");
        if (!api_base) return reply(std::move(api_base).take_error());
        auto models = models_argument(name, args);
        if (!models) return reply(std::move(models).take_error());
        if (!handlers_.apply_codex_config) return reply(fail(unknown_command_error(name)));
        return reply(handlers_.apply_codex_config(ApplyArguments{std::move(*api_key), std::move(*api_base),
                                                                 std::move(*models)}));
    }
    if (name == "check_desktop_update") {
        auto api_base = string_argument(name, args, "apiBase");
        if (!api_base) return reply(std::move(api_base).take_error());
        if (!handlers_.check_desktop_update) return reply(fail(unknown_command_error(name)));
        std::lock_guard lock(workers_mutex_);
        workers_.emplace_back([body = handlers_.check_desktop_update, api_base = std::move(*api_base),
                               window_label, reply = std::move(reply)] { reply(body(api_base, window_label)); });
        return;
    }
    reply(fail(unknown_command_error(name)));
}

}  // namespace lumora::dispatch
