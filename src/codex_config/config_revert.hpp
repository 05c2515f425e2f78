#pragma once

// Undoing apply's edits of config.toml while keeping what Codex and the
// user changed since.

#include <optional>
#include <string>

#include "codex_config/codex_home.hpp"
#include "codex_config/install_state.hpp"
#include "codex_config/result.hpp"
#include "toml_edit/toml_edit.hpp"

namespace lumora::codex_config {

// What apply makes of `backup` (a config.toml text) with the state's key,
// base URL and models: the text config.toml holds while nobody touched it.
Result<std::string> config_after_apply(const CodexHome& home, const std::string& backup, const InstallState& state);

// Reverts apply's keys in `current` that still hold what apply wrote: each
// goes back to its value in `backup` (or away when the backup had none); the
// provider entry and the tables apply created, now empty, go too. Every
// other change stays.
void revert_applied_keys(toml_edit::Document& current, const toml_edit::Document& backup, const InstallState& state);

}  // namespace lumora::codex_config
