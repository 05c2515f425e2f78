#pragma once

// The shapes of the generated bridge contract (bridge_contract.hpp, from
// resources/bridge_contract.json): what the page may call and hear.

#include <span>
#include <string_view>

namespace lumora::bridge_contract {

// Where a call runs. `main`: on the main thread, quick. `worker`: on a
// worker thread, because it blocks. `serial`: on a worker, one at a time in
// call order, because it waits on file locks and shares files with the
// others (the configuration operations). These answer in call order per
// page. `task`: on a worker, answering whenever it ends (it waits on the
// network).
enum class Runs { main, worker, serial, task };

// The JSON an argument must be (call_arguments.hpp decodes each kind).
enum class ArgType {
    string,
    integer,
    any,           // any JSON value; a missing one is null
    model_inputs,  // an array of CodexCatalogModelInput
};

struct Arg {
    std::string_view key;
    ArgType type;
};

// A native command or a shell service.
struct Call {
    std::string_view name;
    Runs runs;
    unsigned windows;  // bit i: the page of windows[i] may call it
    std::span<const Arg> args;
};

}  // namespace lumora::bridge_contract
