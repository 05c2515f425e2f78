#pragma once

// The two members of Codex's auth.json that this system owns:
// OPENAI_API_KEY and auth_mode. Every write holds Codex's lock file.

#include <optional>
#include <string>

#include "codex_config/codex_home.hpp"
#include "codex_config/install_state.hpp"
#include "codex_config/result.hpp"

namespace lumora::codex_config {

// The text auth.json gets when the key is written over `current` (its text,
// or nothing when the file is missing): every other member kept, members
// sorted by key, pretty-printed, one "\n" at the end.
std::string auth_json_with_key(const std::optional<std::string>& current, const std::string& api_key);

// Sets OPENAI_API_KEY and auth_mode "apikey" in auth.json.
Status update_auth_json(const CodexHome& home, const std::string& api_key);

// Whether auth.json's text still holds a key some apply wrote.
bool auth_holds_applied_key(const std::string& text, const std::vector<AppliedValues>& written);

// Undoes update_auth_json. The two members go back to their backed-up
// values (or away) while they still hold what some apply wrote, and every
// other change stays. When nothing else changed, the backup comes back byte
// for byte, or the file goes when there was none.
Status restore_auth_json(const CodexHome& home, const std::optional<std::string>& backup,
                         const std::vector<AppliedValues>& written);

}  // namespace lumora::codex_config
