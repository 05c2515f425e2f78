#pragma once

// Normalising what the page sends before anything is written.

#include <string>
#include <string_view>
#include <vector>

#include "codex_config/catalog_entry.hpp"
#include "codex_config/catalog_model_input.hpp"

namespace lumora::codex_config {

// The endpoint base Codex and the image skill use; always ends in
// "/api/codex/v1".
std::string normalize_base_url(std::string_view api_base);

// Trimmed, de-duplicated, stably sorted by sort order; never empty (falls
// back to the single text model "corvane-code").
std::vector<CatalogEntry> normalize_models(const std::vector<CodexCatalogModelInput>& models);

// The entries as the install state keeps them.
std::vector<CodexCatalogModelInput> to_model_inputs(const std::vector<CatalogEntry>& entries);

}  // namespace lumora::codex_config
