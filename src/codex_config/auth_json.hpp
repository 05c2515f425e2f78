#pragma once

// The two members of Codex's auth.json that this system owns:
// OPENAI_API_KEY and auth_mode. Every write holds Codex's lock file.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "codex_config/codex_home.hpp"
#include "codex_config/install_state.hpp"

namespace lumora::codex_config {

// The text auth.json gets when the key is written over `current` (its text,
// or nothing when the file is missing): every other member kept, members
// sorted by key, pretty-printed, one "\n" at the end.
std::string auth_json_with_key(const std::optional<std::string>& current, const std::string& api_key);

// Whether Codex's auth.json.lock can be taken now: checked before apply
// writes anything, so a lock file that can never be opened (a link to
// nothing) fails the run before config.toml holds the key.
Status check_auth_lock(const CodexHome& home);

// Sets OPENAI_API_KEY and auth_mode "apikey" in auth.json.
Status update_auth_json(const CodexHome& home, const std::string& api_key);

// Whether auth.json's text still holds a key some apply wrote.
bool auth_holds_applied_key(const std::string& text, const std::vector<AppliedValues>& written);

// The key in an auth.json that is exactly what our writer renders with
// auth_mode "apikey": how a backup an older build filled with its own
// output is told apart. Nothing for any other text.
std::optional<std::string> key_written_by_us(const std::string& text);

// Whether the text is a JSON object, as Codex writes auth.json; a blank,
// cut-short or other file never replaces a recorded backup.
bool is_usable_auth_json(const std::string& text);

// "解析 auth.json 失败: values nested too deeply" for text nested deeper
// than config.toml may be; such text is never parsed whole.
Status check_auth_json(const std::string& text);

// The text with the members of ours taken out, as the user's file was
// before: nothing when only ours were there. Text that holds no key of
// ours is returned as it is.
std::optional<std::string> without_applied_members(const std::string& text, const std::vector<AppliedValues>& written);

// Undoes update_auth_json. The two members go back to their backed-up
// values (or away) while they still hold what some apply wrote, and every
// other change stays. When nothing else changed, or the file is blank or
// broken, the backup comes back byte for byte with `mode`, or the file goes
// when there was none (a link stays, its target emptied).
Status restore_auth_json(const CodexHome& home, const std::optional<std::string>& backup,
                         const std::vector<AppliedValues>& written, std::optional<std::uint32_t> mode);

}  // namespace lumora::codex_config
