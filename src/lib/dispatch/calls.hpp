#pragma once

// Every bridge call, command or service, is one row of one table: its name
// and its body. The arguments it takes and where it runs come from its
// contract entry (resources/bridge_contract.json): Calls decodes the
// arguments by their types, runs the body there and hands on its reply.
// Knows nothing of the webview or the tray that call it.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dispatch/background_work.hpp"
#include "dispatch/call_arguments.hpp"
#include "dispatch/reply.hpp"

namespace lumora::dispatch {

struct CallInput {
    // The calling page's window label; empty for a native caller (the tray).
    const std::string& window;
    const CallArguments& args;
};
using CallBody = std::function<Reply(const CallInput& call)>;
using CallTable = std::map<std::string, CallBody, std::less<>>;

class Calls {
public:
    // Calls that do not run on the main thread run on `work`, which
    // outlives them.
    explicit Calls(BackgroundWork& work) : work_(work) {}
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;

    // Takes `table` when it has a body for every call of the contract and
    // none for a name the contract lacks; otherwise keeps the one it had.
    Status set(CallTable table);

    // Main thread. Decodes `args` by the contract entry of `name` (matched
    // exactly), then runs its body where the entry says: `main` here, before
    // this returns; `worker` and `task` on a worker of their own; `serial`
    // on a worker once every serial call made before it has ended, so no
    // two overlap. An argument error, or a name without an entry and a body
    // ("command <name> not found"), is answered at once and runs nothing.
    void call(std::string_view name, const std::string& window, const nlohmann::json& args, ReplySink reply) const;

private:
    BackgroundWork& work_;
    CallTable table_;
};

}  // namespace lumora::dispatch
