#pragma once

// The configuration commands: each resolves the Codex home afresh and
// answers the status, or one message text.

#include <string>
#include <vector>

#include "base/result.hpp"
#include "codex_config/catalog_model_input.hpp"
#include "codex_config/config_status.hpp"

namespace lumora::codex_config {

// Reports without changing anything.
Result<CodexConfigStatus> codex_config_status();

// Points Codex at the service: catalog, config.toml, auth.json, image skill
// and the install state with the user's backups.
Result<CodexConfigStatus> apply_codex_config(const std::string& api_key, const std::string& api_base,
                                             const std::vector<CodexCatalogModelInput>& models);

// Repeats the last apply from the install state.
Result<CodexConfigStatus> install_codex_config();

// Undoes apply and forgets the install state.
Result<CodexConfigStatus> clear_codex_config();

}  // namespace lumora::codex_config
