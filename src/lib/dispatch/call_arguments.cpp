/*
 * Decodes a call's JSON arguments against its contract entry into a map of typed values. It stops
 * at the first key that is missing or has the wrong type, returning an error text that names the
 * key and the call. The typed getters then read that map. Each expects its key to have been stored
 * with that type, since std::get throws on any other alternative.
 */
#include "dispatch/call_arguments.hpp"

namespace lumora::dispatch {
namespace {

using nlohmann::json;

Error argument_error(std::string_view call, std::string_view key, const std::string& description) {
    // For example, call apply_codex_config with key apiKey gives "invalid args `apiKey` for
    // command `apply_codex_config`: " followed by the description.
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(call) + "`: " + description);
}

Error type_error(std::string_view call, std::string_view key, const json& value, const char* expected) {
    return argument_error(call, key,
                          "invalid type: " + codex_config::json_type_name(value) + ", expected " + expected);
}

}  // namespace

Result<CallArguments> CallArguments::decode(const bridge_contract::Call& call, const json& args) {
    using bridge_contract::ArgType;
    CallArguments decoded;
    for (const bridge_contract::Arg& arg : call.args) {
        const std::string key(arg.key);
        // Arguments that are not an object, such as null or an array, count as having no keys, so
        // only `any` arguments can pass.
        const bool present = args.is_object() && args.contains(key);
        if (!present && arg.type != ArgType::any) {
            return argument_error(call.name, key, "missing required key " + key);
        }
        // A missing `any` argument decodes as JSON null. Because one branch is a prvalue, the
        // conditional yields a json copy either way.
        const json& value = present ? args.at(key) : json();
        switch (arg.type) {
        case ArgType::string:
            if (!value.is_string()) return type_error(call.name, key, value, "a string");
            decoded.values_.emplace(key, value.get<std::string>());
            break;
        case ArgType::integer:
            // is_number_integer accepts signed and unsigned JSON integers but refuses a float such
            // as 1.0.
            if (!value.is_number_integer()) return type_error(call.name, key, value, "an integer");
            decoded.values_.emplace(key, value.get<std::int64_t>());
            break;
        case ArgType::any:
            decoded.values_.emplace(key, value);
            break;
        case ArgType::model_inputs: {
            // Elements decode in order, and the first bad one fails the whole call. The error
            // names its index and, when the problem gives one, the inner key, e.g. "element 2
            // `id`: " plus the description.
            if (!value.is_array()) return type_error(call.name, key, value, "a sequence");
            std::vector<codex_config::CodexCatalogModelInput> models;
            models.reserve(value.size());
            for (std::size_t i = 0; i < value.size(); ++i) {
                codex_config::ModelInputProblem problem;
                auto model = codex_config::decode_model_input(value[i], &problem);
                if (!model) {
                    const std::string where = problem.key.empty() ? "" : " `" + problem.key + "`";
                    return argument_error(call.name, key,
                                          "element " + std::to_string(i) + where + ": " + problem.description);
                }
                models.push_back(std::move(*model));
            }
            decoded.values_.emplace(key, std::move(models));
            break;
        }
        }
    }
    return decoded;
}

const CallArguments::Value& CallArguments::at(std::string_view key) const { return values_.find(key)->second; }

const std::string& CallArguments::string(std::string_view key) const { return std::get<std::string>(at(key)); }

std::int64_t CallArguments::integer(std::string_view key) const { return std::get<std::int64_t>(at(key)); }

const nlohmann::json& CallArguments::any(std::string_view key) const { return std::get<nlohmann::json>(at(key)); }

const std::vector<codex_config::CodexCatalogModelInput>& CallArguments::model_inputs(std::string_view key) const {
    return std::get<std::vector<codex_config::CodexCatalogModelInput>>(at(key));
}

}  // namespace lumora::dispatch
