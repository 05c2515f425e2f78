#pragma once

// The install state "lumora-state.json": what the last apply did and what
// the Codex home held before this system first changed it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex_config/catalog_model_input.hpp"
#include "codex_config/codex_home.hpp"
#include "codex_config/result.hpp"

namespace lumora::codex_config {

struct InstallState {
    std::uint32_t version = 2;
    bool applied = false;
    std::string api_key;
    std::string base_url;
    std::optional<std::string> previous_model_provider;
    std::optional<std::string> auth_backup;
    std::optional<std::string> config_backup;
    std::vector<CodexCatalogModelInput> models;

    bool operator==(const InstallState&) const = default;
};

// No state when the file does not exist. "读取 {path} 失败: {error}" or
// "解析 state 失败: {error}".
Result<std::optional<InstallState>> load_install_state(const CodexHome& home);

// Writes the state owner-only: it holds the API key and the backups.
Status save_install_state(const CodexHome& home, const InstallState& state);

// The exact text of the state file, and its strict reader (the message is
// the reader's description with line and column).
std::string serialize_install_state(const InstallState& state);
Result<InstallState> parse_install_state(std::string_view text);

// Capture rules: a backup slot is filled only while it is empty.
// `config_text` is config.toml as read before any edit (nothing when the
// file is missing); `provider` is its top-level model_provider string.
void capture_config_backup(InstallState& state, const std::optional<std::string>& config_text,
                           const std::optional<std::string>& provider);
// `auth_text` is auth.json as read before any edit (nothing when missing).
void capture_auth_backup(InstallState& state, const std::optional<std::string>& auth_text);

}  // namespace lumora::codex_config
