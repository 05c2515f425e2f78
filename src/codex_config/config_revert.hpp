#pragma once

// Undoing apply's edits of config.toml while keeping what Codex and the
// user changed since.

#include <optional>
#include <string>

#include "base/result.hpp"
#include "codex_config/codex_home.hpp"
#include "codex_config/config_toml.hpp"
#include "codex_config/install_state.hpp"

namespace lumora::codex_config {

// A state an older build wrote records only its last run's values, and it
// filled empty backup slots with its own output. Once only: the values its
// files show to be ours (a provider entry holding nothing but what apply
// writes and naming the endpoint or key the state records, the catalog's
// model, an auth.json exactly as our writer renders it) join the record,
// and its backups lose them. `current` is config.toml
// as it is now. Afterwards the state is treated as this build's.
void settle_older_build_state(const CodexHome& home, InstallState& state, const std::optional<ConfigDocument>& current);

// The user's config.toml as the state recorded it, with any value of ours
// taken out (a state of an older build may have recorded our own output);
// nothing when there was none or only white space is left.
std::optional<std::string> users_config_backup(const InstallState& state);

// What clear makes of config.toml (`current`, not blank) with an install
// state: the text to write, or nothing when the file goes because it did
// not exist before apply and nothing of the user's is left in it. When
// nothing but our own values changed since an apply, the backup comes back
// byte for byte.
Result<std::optional<std::string>> reverted_config(const CodexHome& home, const std::string& current,
                                                   const InstallState& state);

// The text without a catalog reference of ours: clear deletes the
// catalogs, so such a reference would point at nothing.
std::string without_catalog_reference(const std::string& text);

}  // namespace lumora::codex_config
