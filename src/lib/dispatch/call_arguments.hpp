#pragma once

// A call's arguments decoded by its contract entry: every key the contract
// names is present with its type, or the call fails before its body runs
// with one error text naming the key and the call. Keys the contract does
// not name are ignored. Commands and services decode alike.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "codex_config/catalog_model_input.hpp"
#include "dispatch/bridge_contract_types.hpp"

namespace lumora::dispatch {

class CallArguments {
public:
    static Result<CallArguments> decode(const bridge_contract::Call& call, const nlohmann::json& args);

    // The decoded value of a key the contract gives that type.
    const std::string& string(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    const nlohmann::json& any(std::string_view key) const;
    const std::vector<codex_config::CodexCatalogModelInput>& model_inputs(std::string_view key) const;

private:
    using Value = std::variant<std::string, std::int64_t, nlohmann::json,
                               std::vector<codex_config::CodexCatalogModelInput>>;
    const Value& at(std::string_view key) const;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace lumora::dispatch
