#pragma once

// The install state "lumora-state.json": what the last apply did and what
// the Codex home held before this system first changed it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "codex_config/catalog_model_input.hpp"
#include "codex_config/codex_home.hpp"

namespace lumora::codex_config {

// The values of one apply that differ from run to run. A value in
// config.toml or auth.json is this system's while it still equals what some
// apply wrote, so every run's values are kept, not only the last.
struct AppliedValues {
    std::string api_key;
    std::string base_url;
    std::string model;  // the slug written to `model`

    bool operator==(const AppliedValues&) const = default;
};

struct InstallState {
    std::uint32_t version = 2;
    bool applied = false;
    std::string api_key;
    std::string base_url;
    std::optional<std::string> previous_model_provider;
    std::optional<std::string> auth_backup;
    std::optional<std::string> config_backup;
    std::vector<CodexCatalogModelInput> models;
    // Members older builds ignore: every apply's values since the state
    // began, and the permission bits of the backed-up files.
    std::vector<AppliedValues> applied_values;
    std::optional<std::uint32_t> config_backup_mode;
    std::optional<std::uint32_t> auth_backup_mode;
    // Loaded from a file without `appliedValues`: an older build wrote it,
    // recording only its last run, and its backups may hold its own output.
    bool older_build = false;
    // Whether apply installed the image skill folder; nothing for a state
    // that does not say (older builds always installed it).
    std::optional<bool> skill_installed;
    // config.toml's text when it held only white space before apply: no
    // backup, but clear gives back that blank file rather than none.
    std::optional<std::string> blank_config;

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

// Every set of values an apply recorded in `state`, its last run's included
// (a state written by an older build records only that one).
std::vector<AppliedValues> values_written(const InstallState& state);
// The values of the last apply recorded in `state`.
AppliedValues last_applied_values(const InstallState& state);
void remember_applied_values(InstallState& state, const AppliedValues& values);

// Capture rules. Apply hands a file's text over only when it holds none of
// the values this system wrote: our own output is never a backup, and a
// file the user (or a login) wrote since is the one clear gives back.
// `config_text` is config.toml as read before any edit; a blank text is no
// backup. `provider` is its top-level model_provider string, `mode` its
// permission bits.
void capture_config_backup(InstallState& state, const std::string& config_text,
                           const std::optional<std::string>& provider, std::optional<std::uint32_t> mode);
// `auth_text` is auth.json as read before any edit; an empty file is a backup.
void capture_auth_backup(InstallState& state, const std::string& auth_text, std::optional<std::uint32_t> mode);

}  // namespace lumora::codex_config
