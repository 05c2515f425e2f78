#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumora::codex_config {

// One normalised model: what the catalog, config.toml and the install state
// are written from.
struct CatalogEntry {
    std::string slug;
    std::string display_name;
    std::optional<std::string> description;
    std::int32_t sort_order = 0;
    bool multimodal = false;

    bool operator==(const CatalogEntry&) const = default;
};

}  // namespace lumora::codex_config
