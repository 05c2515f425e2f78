#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace lumora::codex_config {

// One model as the page sends it and as the install state keeps it.
struct CodexCatalogModelInput {
    std::string slug;
    std::optional<std::string> display_name;
    std::optional<std::string> description;
    std::optional<std::string> modality;
    std::optional<std::int32_t> sort_order;

    bool operator==(const CodexCatalogModelInput&) const = default;
};

// Where a decoding problem lies: the key (or "" for the element itself)
// and what was wrong, so each reader can word it with its own context.
struct ModelInputProblem {
    std::string key;
    std::string description;
};

// Decodes one element: an object with a string `slug`; `displayName`,
// `description`, `modality` strings or null; `sortOrder` a signed 32-bit
// integer or null. Other keys are ignored.
Result<CodexCatalogModelInput> decode_model_input(const nlohmann::json& element, ModelInputProblem* problem);

// The JSON type name used in decoding messages ("string", "integer", ...).
std::string json_type_name(const nlohmann::json& value);

}  // namespace lumora::codex_config
