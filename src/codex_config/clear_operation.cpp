#include "codex_config/auth_json.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/config_operations.hpp"
#include "codex_config/config_revert.hpp"
#include "codex_config/config_toml.hpp"
#include "codex_config/file_helpers.hpp"
#include "codex_config/text_trim.hpp"

namespace lumora::codex_config {
namespace {

// Puts config.toml back as it was before apply, keeping later changes of
// others (see config_revert.hpp).
Status restore_config_toml(const CodexHome& home, const std::optional<InstallState>& state) {
    const auto path = home / kConfigTomlName;
    auto current = read_text_if_exists(path);
    if (!current) return std::move(current).take_error();
    const std::optional<std::string>& backup = state ? state->config_backup : std::nullopt;

    if (backup) {
        if (!current->has_value()) return write_text_file(path, *backup);
        auto untouched = config_after_apply(home, *backup, *state);
        if (untouched && *untouched == **current) return write_text_file(path, *backup);
    }
    if (!current->has_value() || is_blank(**current)) return {};

    auto document = parse_config_toml(**current);
    if (!document) {
        // A file that no longer parses cannot be merged: the backup wins.
        if (backup) return write_text_file(path, *backup);
        return std::move(document).take_error();
    }
    if (backup) {
        auto before = parse_config_toml(*backup);
        if (!before) return write_text_file(path, *backup);  // nothing to merge with: the user's text wins
        revert_applied_keys(*document, *before, *state);
    } else {
        remove_provider_section(*document, state ? state->previous_model_provider : std::nullopt);
    }
    const std::string text = render_config(*document);
    if (text == **current) return {};
    return write_text_file(path, text);
}

}  // namespace

Result<CodexConfigStatus> clear_codex_config() {
    auto home = resolve_codex_home();
    if (!home) return std::move(home).take_error();
    if (auto created = ensure_dir(*home); !created) return std::move(created).take_error();
    auto state = load_install_state(*home);
    if (!state) return std::move(state).take_error();

    if (auto restored = restore_config_toml(*home, *state); !restored) return std::move(restored).take_error();
    if (state->has_value()) {
        const InstallState& saved = **state;
        if (auto auth = restore_auth_json(*home, saved.auth_backup, saved.api_key); !auth) {
            return std::move(auth).take_error();
        }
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
