#include "codex_config/auth_json.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/config_operations.hpp"
#include "codex_config/config_revert.hpp"
#include "codex_config/config_toml.hpp"
#include "codex_config/file_helpers.hpp"
#include "codex_config/home_lock.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {
namespace {

// Puts config.toml back as it was before apply, keeping later changes of
// others (see config_revert.hpp).
Status restore_config_toml(const CodexHome& home, const std::optional<InstallState>& state) {
    const auto path = home / kConfigTomlName;
    auto current = read_text_if_exists(path);
    if (!current) return std::move(current).take_error();

    if (!state) {
        // No record of what we wrote: only what can only be ours goes.
        if (!current->has_value() || text::is_blank(**current)) return {};
        auto document = parse_config_toml(**current);
        if (!document) return std::move(document).take_error();
        remove_provider_section(*document, std::nullopt);
        if (render_config(*document) == **current) return {};
        return write_text_file(path, render_config(*document));
    }

    std::optional<std::string> text;
    if (!current->has_value()) {
        if (!state->config_backup) return {};
        text = without_catalog_reference(*state->config_backup);
    } else if (text::is_blank(**current)) {
        return {};  // emptied by its owner since
    } else {
        auto reverted = reverted_config(home, **current, *state);
        if (!reverted) return std::move(reverted).take_error();
        if (!reverted->has_value()) return remove_file_if_exists(path);
        text = std::move(**reverted);
    }
    if (*text != current->value_or("")) {
        if (auto written = write_text_file(path, *text); !written) return written;
    }
    // Apply made the file owner-only; with our key gone it gets its own
    // permission bits back.
    if (state->config_backup_mode) return set_file_mode(path, *state->config_backup_mode);
    return {};
}

Status restore_auth(const CodexHome& home, const InstallState& state) {
    if (auto restored = restore_auth_json(home, state.auth_backup, values_written(state)); !restored) return restored;
    const auto path = home / kAuthJsonName;
    auto now = read_text_if_exists(path);
    if (state.auth_backup_mode && now && now->has_value() && !auth_holds_applied_key(**now, values_written(state))) {
        return set_file_mode(path, *state.auth_backup_mode);
    }
    return {};
}

}  // namespace

Result<CodexConfigStatus> clear_codex_config() {
    auto home = resolve_codex_home();
    if (!home) return std::move(home).take_error();
    if (auto created = ensure_dir(*home); !created) return std::move(created).take_error();
    auto lock = lock_codex_home(*home);
    if (!lock) return std::move(lock).take_error();
    auto state = load_install_state(*home);
    if (!state) return std::move(state).take_error();

    if (auto restored = restore_config_toml(*home, *state); !restored) return std::move(restored).take_error();
    if (state->has_value()) {
        if (auto auth = restore_auth(*home, **state); !auth) return std::move(auth).take_error();
        // Forgetting the state cannot fail the clear: the files are restored.
        std::error_code ignored;
        std::filesystem::remove(*home / kStateFileName, ignored);
    }
    for (const char* catalog : {kCatalogFileName, kOlderCatalogFileName}) {
        if (auto removed = remove_file_if_exists(*home / catalog); !removed) return std::move(removed).take_error();
    }
    if (auto removed = remove_dir_all_if_exists(*home / kSkillsDirName / kImageSkillDirName); !removed) {
        return std::move(removed).take_error();
    }
    return build_config_status(*home, std::nullopt);
}

}  // namespace lumora::codex_config
