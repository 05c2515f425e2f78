#pragma once

// The shapes of the generated bridge contract (bridge_contract.hpp, from
// resources/bridge_contract.json): what the page may call and hear.

#include <string_view>

namespace lumora::bridge_contract {

// Where a call runs. `main`: on the main thread, quick. `worker`: on a
// worker thread, because it blocks. Both answer in call order per page.
// `task`: on a worker, answering whenever it ends (it waits on the network).
enum class Runs { main, worker, task };

struct Command {
    std::string_view name;
    Runs runs;
};

struct Service {
    std::string_view name;
    Runs runs;
    unsigned windows;  // bit i: the page of windows[i] may call it
};

}  // namespace lumora::bridge_contract
