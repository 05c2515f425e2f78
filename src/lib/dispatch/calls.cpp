/*
 * Holds the table of call bodies, accepted only when it matches the contract name for name. It
 * routes each call: find the entry and body, decode the arguments, then run the body here, on a
 * worker of its own, or on the serial queue, handing the result to the reply sink.
 */
#include "dispatch/calls.hpp"

#include "bridge_contract.hpp"

namespace lumora::dispatch {

Status Calls::set(CallTable table) {
    for (std::span<const bridge_contract::Call> contract : bridge_contract::call_tables) {
        for (const bridge_contract::Call& call : contract) {
            if (table.find(call.name) == table.end()) {
                return fail("no handler for `" + std::string(call.name) + "`");
            }
        }
    }
    for (const auto& [name, body] : table) {
        if (bridge_contract::find_call(name) == nullptr) {
            return fail("`" + name + "` is not in the bridge contract");
        }
    }
    table_ = std::move(table);
    return {};
}

void Calls::call(std::string_view name, const std::string& window, const nlohmann::json& args,
                 ReplySink reply) const {
    const bridge_contract::Call* entry = bridge_contract::find_call(name);
    const auto row = table_.find(name);
    if (entry == nullptr || row == table_.end()) {
        return reply(fail("command " + std::string(name) + " not found"));
    }
    auto decoded = CallArguments::decode(*entry, args);
    if (!decoded) {
        return reply(std::move(decoded).take_error());
    }
    // The lambda holds copies of the body, window and decoded arguments, since a worker may run it
    // after call() has returned.
    auto run = [body = row->second, window, args = std::move(*decoded), reply = std::move(reply)] {
        reply(body(CallInput{window, args}));
    };
    switch (entry->runs) {
    case bridge_contract::Runs::main:
        return run();
    case bridge_contract::Runs::worker:
    // Here worker and task are handled alike; each gets a fresh thread.
    case bridge_contract::Runs::task:
        return work_.run(std::move(run));
    case bridge_contract::Runs::serial:
        return work_.run_serial(std::move(run));
    }
}

}  // namespace lumora::dispatch
