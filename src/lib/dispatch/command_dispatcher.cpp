#include "dispatch/command_dispatcher.hpp"

#include <algorithm>
#include <array>

#include "bridge_contract.hpp"

namespace lumora::dispatch {
namespace {

using nlohmann::json;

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

// A command's arguments decoded and bound to its body, ready to run.
using BoundCall = std::function<Reply()>;
using Decoder = Result<BoundCall> (*)(const CommandHandlers&, std::string_view name, const json& args,
                                      const std::string& window_label);

template <auto member>
Result<BoundCall> no_arguments(const CommandHandlers& handlers, std::string_view name, const json&,
                               const std::string&) {
    if (!(handlers.*member)) return fail(unknown_command_error(name));
    return BoundCall(handlers.*member);
}

Result<BoundCall> apply_call(const CommandHandlers& handlers, std::string_view name, const json& args,
                             const std::string&) {
    auto api_key = string_argument(name, args, "apiKey");
    if (!api_key) return std::move(api_key).take_error();
    auto api_base = string_argument(name, args, "apiBase");
    if (!api_base) return std::move(api_base).take_error();
    auto models = models_argument(name, args);
    if (!models) return std::move(models).take_error();
    if (!handlers.apply_codex_config) return fail(unknown_command_error(name));
    return BoundCall([body = handlers.apply_codex_config,
                      arguments = ApplyArguments{std::move(*api_key), std::move(*api_base), std::move(*models)}] {
        return body(arguments);
    });
}

Result<BoundCall> update_check_call(const CommandHandlers& handlers, std::string_view name, const json& args,
                                    const std::string& window_label) {
    auto api_base = string_argument(name, args, "apiBase");
    if (!api_base) return std::move(api_base).take_error();
    if (!handlers.check_desktop_update) return fail(unknown_command_error(name));
    return BoundCall([body = handlers.check_desktop_update, api_base = std::move(*api_base), window_label] {
        return body(api_base, window_label);
    });
}

// Where each runs comes from the bridge contract; the decoders are ours.
constexpr auto decoders = std::to_array<std::pair<std::string_view, Decoder>>({
    {"codex_config_status", no_arguments<&CommandHandlers::codex_config_status>},
    {"apply_codex_config", apply_call},
    {"install_codex_config", no_arguments<&CommandHandlers::install_codex_config>},
    {"clear_codex_config", no_arguments<&CommandHandlers::clear_codex_config>},
    {"restart_codex", no_arguments<&CommandHandlers::restart_codex>},
    {"check_desktop_update", update_check_call},
});

static_assert(decoders.size() == bridge_contract::commands.size(), "every contract command has a decoder");

Decoder decoder_of(std::string_view name) {
    for (const auto& [command, decoder] : decoders) {
        if (command == name) return decoder;
    }
    return nullptr;
}

}  // namespace

std::string unknown_command_error(std::string_view name) { return "command " + std::string(name) + " not found"; }

CommandDispatcher::CommandDispatcher(CommandHandlers handlers, BackgroundWork& work)
    : handlers_(std::move(handlers)), work_(work) {}

std::optional<bridge_contract::Runs> CommandDispatcher::runs(std::string_view name) {
    for (const bridge_contract::Command& command : bridge_contract::commands) {
        if (command.name == name) return command.runs;
    }
    return std::nullopt;
}

void CommandDispatcher::dispatch(std::string_view name, const json& args, const std::string& window_label,
                                 ReplySink reply) {
    const auto where = runs(name);
    const Decoder decoder = decoder_of(name);
    if (!where || decoder == nullptr) return reply(fail(unknown_command_error(name)));
    auto call = decoder(handlers_, name, args, window_label);
    if (!call) return reply(std::move(call).take_error());
    if (*where == bridge_contract::Runs::main) return reply((*call)());
    work_.run([call = std::move(*call), reply = std::move(reply)] { reply(call()); });
}

}  // namespace lumora::dispatch
