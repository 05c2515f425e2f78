#include "codex_config/auth_json.hpp"
#include "codex_config/catalog_normalization.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/config_operations.hpp"
#include "codex_config/config_toml.hpp"
#include "codex_config/file_helpers.hpp"
#include "codex_config/image_skill.hpp"
#include "codex_config/model_catalog.hpp"
#include "codex_config/text_trim.hpp"

namespace lumora::codex_config {

Result<CodexConfigStatus> apply_codex_config(const std::string& api_key, const std::string& api_base,
                                             const std::vector<CodexCatalogModelInput>& models) {
    if (is_blank(api_key)) return fail("api_key 为空");
    auto home = resolve_codex_home();
    if (!home) return std::move(home).take_error();
    if (auto created = ensure_dir(*home); !created) return std::move(created).take_error();

    const std::string base_url = normalize_base_url(api_base);
    const std::vector<CatalogEntry> entries = normalize_models(models);

    // Everything is read and checked before the first file is written, so a
    // config.toml that does not parse leaves the home as it was.
    auto config_text = read_text_if_exists(*home / kConfigTomlName);
    if (!config_text) return std::move(config_text).take_error();
    auto document = parse_config_text(config_text->value_or(""));
    if (!document) return std::move(document).take_error();

    auto loaded = load_install_state(*home);
    if (!loaded) return std::move(loaded).take_error();
    InstallState state = loaded->value_or(InstallState{});

    // Backups are taken only on the first apply: later, config.toml and
    // auth.json hold this system's own output, which is no backup of the
    // user's.
    if (!loaded->has_value()) {
        capture_config_backup(state, *config_text, read_model_provider(*document));
        auto auth_text = read_text_if_exists(*home / kAuthJsonName);
        if (!auth_text) return std::move(auth_text).take_error();
        capture_auth_backup(state, *auth_text);
    }
    // The state reaches the disk before any Codex file changes, with what
    // this run is about to write: whatever fails further on, clear still has
    // the backups and can tell this system's values from the user's.
    state.version = 2;
    state.applied = false;
    state.api_key = api_key;
    state.base_url = base_url;
    state.models = to_model_inputs(entries);
    if (auto saved = save_install_state(*home, state); !saved) return std::move(saved).take_error();

    auto catalog_path = write_model_catalog(*home, entries);
    if (!catalog_path) return std::move(catalog_path).take_error();

    apply_provider_section(*document, base_url, api_key, *catalog_path, entries);
    enable_skills_feature(*document);
    // config.toml now carries the key as the provider's bearer token.
    if (auto written = write_text_file(*home / kConfigTomlName, render_config(*document), FileAccess::owner_only);
        !written) {
        return std::move(written).take_error();
    }
    if (auto auth = update_auth_json(*home, api_key); !auth) return std::move(auth).take_error();
    if (auto skill = install_image_skill(*home); !skill) return std::move(skill).take_error();

    state.applied = true;
    if (auto saved = save_install_state(*home, state); !saved) return std::move(saved).take_error();
    return build_config_status(*home, state);
}

Result<CodexConfigStatus> install_codex_config() {
    auto home = resolve_codex_home();
    if (!home) return std::move(home).take_error();
    auto state = load_install_state(*home);
    if (!state) return std::move(state).take_error();
    if (!state->has_value()) return fail("尚无 Lumora 备份状态，请先完成一键授权登录");
    const InstallState& saved = **state;
    if (saved.api_key.empty()) return fail("备份中无 API Key，请重新授权登录");
    return apply_codex_config(saved.api_key, saved.base_url, saved.models);
}

}  // namespace lumora::codex_config
