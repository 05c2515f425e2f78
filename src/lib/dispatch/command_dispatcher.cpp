/*
 * Routes the six contract commands to CommandHandlers. A constexpr table pairs each command name
 * with a binder. The binder pulls out the decoded arguments its handler needs and wraps handler
 * and arguments into a function taking nothing. dispatch finds the contract entry and binder,
 * decodes, binds, then runs the result at once when the entry says main, otherwise on a worker
 * thread, and passes the reply to the sink.
 */
#include "dispatch/command_dispatcher.hpp"

#include <array>

#include "bridge_contract.hpp"

namespace lumora::dispatch {
namespace {

// A command's body bound to its decoded arguments, ready to run; empty when
// the application bound no body.
using BoundCall = std::function<Reply()>;
using Binder = BoundCall (*)(const CommandHandlers&, const CallArguments& args, const std::string& window_label);

template <auto member>
BoundCall no_arguments(const CommandHandlers& handlers, const CallArguments&, const std::string&) {
    // Copies the std::function member chosen by the template argument; an unset handler yields an
    // empty BoundCall.
    return handlers.*member;
}

BoundCall apply_call(const CommandHandlers& handlers, const CallArguments& args, const std::string&) {
    if (!handlers.apply_codex_config) return nullptr;
    // The arguments are copied out of CallArguments into the lambda, so they remain valid when it
    // runs on a worker after the decoded map is gone.
    return [body = handlers.apply_codex_config,
            arguments = ApplyArguments{args.string("apiKey"), args.string("apiBase"), args.model_inputs("models")}] {
        return body(arguments);
    };
}

BoundCall update_check_call(const CommandHandlers& handlers, const CallArguments& args,
                            const std::string& window_label) {
    if (!handlers.check_desktop_update) return nullptr;
    // window_label is captured by value for the same reason, and tells the handler which page
    // asked.
    return [body = handlers.check_desktop_update, api_base = args.string("apiBase"), window_label] {
        return body(api_base, window_label);
    };
}

// What runs where and which arguments each takes come from the contract;
// binding them to the bodies is ours.
constexpr auto binders = std::to_array<std::pair<std::string_view, Binder>>({
    {"codex_config_status", no_arguments<&CommandHandlers::codex_config_status>},
    {"apply_codex_config", apply_call},
    {"install_codex_config", no_arguments<&CommandHandlers::install_codex_config>},
    {"clear_codex_config", no_arguments<&CommandHandlers::clear_codex_config>},
    {"restart_codex", no_arguments<&CommandHandlers::restart_codex>},
    {"check_desktop_update", update_check_call},
});

// This checks only the count; names are matched against the contract at dispatch.
static_assert(binders.size() == bridge_contract::commands.size(), "every contract command has a body");

}  // namespace

std::string unknown_command_error(std::string_view name) { return "command " + std::string(name) + " not found"; }

CommandDispatcher::CommandDispatcher(CommandHandlers handlers, BackgroundWork& work)
    : handlers_(std::move(handlers)), work_(work) {}

const bridge_contract::Call* CommandDispatcher::command(std::string_view name) {
    for (const bridge_contract::Call& command : bridge_contract::commands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

void CommandDispatcher::dispatch(std::string_view name, const nlohmann::json& args, const std::string& window_label,
                                 ReplySink reply) {
    const bridge_contract::Call* entry = command(name);
    Binder binder = nullptr;
    // A linear scan over the six pairs, whose names are all distinct here.
    for (const auto& [bound, found] : binders) {
        if (bound == name) binder = found;
    }
    if (entry == nullptr || binder == nullptr) return reply(fail(unknown_command_error(name)));
    auto decoded = CallArguments::decode(*entry, args);
    if (!decoded) return reply(std::move(decoded).take_error());
    BoundCall call = binder(handlers_, *decoded, window_label);
    // A handler the application left unset gets the same not-found answer as an unknown name.
    if (!call) return reply(fail(unknown_command_error(name)));
    if (entry->runs == bridge_contract::Runs::main) return reply(call());
    work_.run([call = std::move(call), reply = std::move(reply)] { reply(call()); });
}

}  // namespace lumora::dispatch
