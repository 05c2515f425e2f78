#include <system_error>

#include "base/file_helpers.hpp"
#include "codex_config/auth_json.hpp"
#include "codex_config/catalog_normalization.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/config_operations.hpp"
#include "codex_config/config_revert.hpp"
#include "codex_config/config_toml.hpp"
#include "codex_config/home_lock.hpp"
#include "codex_config/image_skill.hpp"
#include "codex_config/model_catalog.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {
namespace {

// Text that is not UTF-8 cannot go into config.toml or auth.json: refused
// before anything is written.
Status check_text_inputs(const std::string& api_key, const std::string& api_base,
                         const std::vector<CodexCatalogModelInput>& models) {
    if (!text::is_valid_utf8(api_key)) return fail("api_key 不是有效的 UTF-8 文本");
    if (!text::is_valid_utf8(api_base)) return fail("api_base 不是有效的 UTF-8 文本");
    for (const CodexCatalogModelInput& model : models) {
        for (const std::optional<std::string>& text :
             {std::optional<std::string>(model.slug), model.display_name, model.description, model.modality}) {
            if (text && !text::is_valid_utf8(*text)) return fail("models 不是有效的 UTF-8 文本");
        }
    }
    return {};
}

// Runs with the Codex home's lock held.
Result<CodexConfigStatus> apply_locked(const CodexHome& home, const std::string& api_key, const std::string& api_base,
                                       const std::vector<CodexCatalogModelInput>& models) {
    const std::string base_url = normalize_base_url(api_base);
    const std::vector<CatalogEntry> entries = normalize_models(models);
    const AppliedValues values{api_key, base_url, selected_model(entries)};

    // Everything is read and checked before the first file is written, so a
    // config.toml that does not parse leaves the home as it was.
    const auto config_path = home / kConfigTomlName;
    auto config_text = base::read_text_if_exists(config_path);
    if (!config_text) return std::move(config_text).take_error();
    auto document = parse_config_text(config_text->value_or(""));
    if (!document) return std::move(document).take_error();
    const auto auth_path = home / kAuthJsonName;
    auto auth_text = base::read_text_if_exists(auth_path);
    if (!auth_text) return std::move(auth_text).take_error();

    auto loaded = load_install_state(home);
    if (!loaded) return std::move(loaded).take_error();
    InstallState state = loaded->value_or(InstallState{});

    if (auth_text->has_value()) {
        if (auto checked = check_auth_json(**auth_text); !checked) return std::move(checked).take_error();
    }
    // The skill folder is ours to write when it is not there, when a state
    // of ours says we installed it (older builds always did), or, without
    // a state, when it holds our files; a folder or link of the user's stays.
    const auto skill = home / kSkillsDirName / kImageSkillDirName;
    const bool skill_there = base::path_exists(skill) || base::is_symbolic_link(skill);
    const bool skill_ours = !base::is_symbolic_link(skill) &&
                            (!skill_there || (loaded->has_value() ? state.skill_installed.value_or(true)
                                                                  : is_our_image_skill(home)));
    // Every file this run writes, checked before the first is written: one
    // it could not replace keeping its owner leaves the home as it was.
    if (base::is_symbolic_link(home / kCatalogFileName)) {
        return fail("写入 " + base::display_path(home / kCatalogFileName) + " 失败: " +
                    std::make_error_code(std::errc::file_exists).message());
    }
    std::vector<std::filesystem::path> touched = {config_path, auth_path, home / kStateFileName,
                                                  home / kCatalogFileName};
    if (skill_ours) {
        for (const auto& file : image_skill_files(home)) touched.push_back(file);
    }
    for (const auto& file : touched) {
        if (auto checked = base::check_replaceable(file); !checked) return std::move(checked).take_error();
    }
    if (auto lockable = check_auth_lock(home); !lockable) return std::move(lockable).take_error();

    // A file that holds none of the values this system wrote is the user's
    // (their first one, or one written since, such as a new login): it is
    // what clear gives back, unless it is blank or broken and a backup is
    // already there. A file of ours fills an empty slot with our values
    // taken out (a state file lost, or one of an older build).
    settle_older_build_state(home, state, *document);
    // What is ours is what the record says we wrote. Without a record, only
    // a home that still holds our catalog, or a reference to one, shows an
    // apply of ours whose state was lost: its provider entry and the
    // catalog's model are ours.
    std::vector<AppliedValues> written = values_written(state);
    if (!loaded->has_value() && shows_an_apply_of_ours(home, *document)) {
        written = with_values_found(*document, written);
        if (auto model = catalog_selected_model(home)) written.push_back({"", "", *model});
    }
    if (config_text->has_value()) {
        if (!holds_applied_values(*document, written)) {
            capture_config_backup(state, **config_text, read_model_provider(*document), base::file_mode(config_path));
        } else if (!state.config_backup) {
            const std::string users = without_applied_values(**config_text, written);
            auto parsed = parse_config_text(users);
            capture_config_backup(state, users, parsed ? read_model_provider(*parsed) : std::optional<std::string>(), std::nullopt);
        }
    }
    if (auth_text->has_value()) {
        if (!auth_holds_applied_key(**auth_text, written)) {
            if (!state.auth_backup || is_usable_auth_json(**auth_text)) {
                capture_auth_backup(state, **auth_text, base::file_mode(auth_path));
            }
        } else if (!state.auth_backup) {
            if (auto users = without_applied_members(**auth_text, written)) capture_auth_backup(state, *users, std::nullopt);
        }
    }
    for (const AppliedValues& found : written) remember_applied_values(state, found);
    // The state reaches the disk before any Codex file changes, with what
    // this run is about to write: whatever fails or is killed further on,
    // clear still has the backups and knows every value of ours.
    state.version = 2;
    state.applied = false;
    state.api_key = api_key;
    state.base_url = base_url;
    state.models = to_model_inputs(entries);
    state.skill_installed = skill_ours;
    remember_applied_values(state, values);
    if (auto saved = save_install_state(home, state); !saved) return std::move(saved).take_error();

    auto catalog_path = write_model_catalog(home, entries);
    if (!catalog_path) return std::move(catalog_path).take_error();

    if (auto edited = apply_owned_keys(*document, values, *catalog_path); !edited) return std::move(edited).take_error();
    // config.toml now carries the key as the provider's bearer token.
    if (auto saved = base::write_text_file(config_path, render_config(*document), base::FileAccess::owner_only); !saved) {
        return std::move(saved).take_error();
    }
    if (auto auth = update_auth_json(home, api_key); !auth) return std::move(auth).take_error();
    if (skill_ours) {
        if (auto installed = install_image_skill(home); !installed) return std::move(installed).take_error();
    }

    state.applied = true;
    if (auto saved = save_install_state(home, state); !saved) return std::move(saved).take_error();
    return build_config_status(home, state);
}

}  // namespace

Result<CodexConfigStatus> apply_codex_config(const std::string& api_key, const std::string& api_base,
                                             const std::vector<CodexCatalogModelInput>& models) {
    if (text::is_blank(api_key)) return fail("api_key 为空");
    if (auto checked = check_text_inputs(api_key, api_base, models); !checked) return std::move(checked).take_error();
    auto home = resolve_codex_home();
    if (!home) return std::move(home).take_error();
    if (auto created = base::ensure_dir(*home); !created) return std::move(created).take_error();
    auto lock = lock_codex_home(*home);
    if (!lock) return std::move(lock).take_error();
    return apply_locked(*home, api_key, api_base, models);
}

Result<CodexConfigStatus> install_codex_config() {
    auto home = resolve_codex_home();
    if (!home) return std::move(home).take_error();
    // Without a state there is nothing to install and nothing to lock.
    if (!base::path_exists(*home / kStateFileName)) return fail("尚无 Lumora 备份状态，请先完成一键授权登录");
    auto lock = lock_codex_home(*home);
    if (!lock) return std::move(lock).take_error();
    auto state = load_install_state(*home);
    if (!state) return std::move(state).take_error();
    if (!state->has_value()) return fail("尚无 Lumora 备份状态，请先完成一键授权登录");
    const InstallState saved = **state;
    if (saved.api_key.empty()) return fail("备份中无 API Key，请重新授权登录");
    if (text::is_blank(saved.api_key)) return fail("api_key 为空");
    if (auto created = base::ensure_dir(*home); !created) return std::move(created).take_error();
    return apply_locked(*home, saved.api_key, saved.base_url, saved.models);
}

}  // namespace lumora::codex_config
