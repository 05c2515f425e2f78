#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::dispatch {

// A bridge call's answer: its JSON reply, or one error text.
using Reply = Result<nlohmann::ordered_json>;
// Takes a call's reply once, on the thread its body ran on.
using ReplySink = std::function<void(Reply)>;

}  // namespace lumora::dispatch
