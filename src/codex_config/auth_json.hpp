#pragma once

// The two members of Codex's auth.json that this system owns:
// OPENAI_API_KEY and auth_mode. Every write holds Codex's lock file.

#include <optional>
#include <string>

#include "codex_config/codex_home.hpp"
#include "codex_config/result.hpp"

namespace lumora::codex_config {

// The text auth.json gets when the key is written over `current` (its text,
// or nothing when the file is missing): every other member kept, members
// sorted by key, pretty-printed, one "\n" at the end.
std::string auth_json_with_key(const std::optional<std::string>& current, const std::string& api_key);

// Sets OPENAI_API_KEY and auth_mode "apikey" in auth.json.
Status update_auth_json(const CodexHome& home, const std::string& api_key);

// Undoes update_auth_json. When the file is still what the last write made
// of `backup`, the backup comes back byte for byte (or the file goes, when
// there was none). Otherwise only the two members go back to their backed-up
// values (or away) while they still hold what this system wrote, and every
// other change stays.
Status restore_auth_json(const CodexHome& home, const std::optional<std::string>& backup, const std::string& api_key);

}  // namespace lumora::codex_config
