#include <cstdint>
#include <optional>
#include <vector>

#include "base/file_helpers.hpp"
#include "base/file_system.hpp"
#include "codex_config/auth_json.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/config_operations.hpp"
#include "codex_config/config_revert.hpp"
#include "codex_config/config_toml.hpp"
#include "codex_config/home_lock.hpp"
#include "codex_config/image_skill.hpp"
#include "codex_config/model_catalog.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {
namespace {

// A file clear would delete: a link stays the user's, dangling as it was
// before apply, and its target goes.
Status remove_keeping_links(const std::filesystem::path& path) {
    if (!base::is_symbolic_link(path)) return base::remove_file_if_exists(path);
    const auto target = base::platform::write_target(path);
    if (!target || *target == path) return {};
    return base::remove_file_if_exists(*target);
}

// The owned tables as clear without a record may use them: with no trace
// of an apply of ours (no catalog of ours, nor a reference to one), an
// entry holding only keys we write is the user's own, whatever it holds,
// and so is a `model_provider` naming ours.
OwnedTables tables_without_a_trace(const CodexHome& home, const ConfigDocument& document) {
    OwnedTables tables = owned_config_tables();
    if (shows_an_apply_of_ours(home, document)) return tables;
    for (OwnedTable& table : tables) {
        table.removed_without_record = false;
        for (OwnedKey& key : table.keys) key.removed_without_record = false;
    }
    return tables;
}

// config.toml as clear without a record leaves it: nothing when that is
// what is there (or there is nothing to edit).
Result<std::optional<std::string>> config_without_record(const CodexHome& home) {
    const auto path = home / kConfigTomlName;
    auto current = base::read_text_if_exists(path);
    if (!current) return std::move(current).take_error();
    if (!current->has_value() || text::is_blank(**current)) return std::optional<std::string>();
    auto document = parse_config_toml(**current);
    if (!document) return std::move(document).take_error();
    remove_owned_without_record(*document, tables_without_a_trace(home, *document));
    if (render_config(*document) == **current) return std::optional<std::string>();
    return std::optional<std::string>(render_config(*document));
}

// The values config.toml shows to be ours without a record.
Result<std::vector<AppliedValues>> values_found_without_record(const CodexHome& home) {
    const auto path = home / kConfigTomlName;
    auto current = base::read_text_if_exists(path);
    if (!current) return std::move(current).take_error();
    if (!current->has_value() || text::is_blank(**current)) return std::vector<AppliedValues>();
    auto document = parse_config_toml(**current);
    if (!document) return std::move(document).take_error();
    return with_values_found(*document, {}, tables_without_a_trace(home, *document));
}

// Puts config.toml back as it was before apply, keeping later changes of
// others (see config_revert.hpp).
Status restore_config_toml(const CodexHome& home, const std::optional<InstallState>& state) {
    const auto path = home / kConfigTomlName;
    if (!state) {
        // No record of what we wrote: only what can only be ours goes, and
        // the key our provider entry held leaves auth.json too.
        auto found = values_found_without_record(home);
        if (!found) return std::move(found).take_error();
        auto text = config_without_record(home);
        if (!text) return std::move(text).take_error();
        if (text->has_value()) {
            if (auto written = base::write_text_file(path, **text); !written) return written;
        }
        if (found->empty()) return {};
        return restore_auth_json(home, std::nullopt, *found, std::nullopt);
    }
    auto current = base::read_text_if_exists(path);
    if (!current) return std::move(current).take_error();
    const std::optional<std::string> backup = users_config_backup(*state);
    // Apply made the file owner-only; with our key gone it gets its own
    // permission bits back, set before the file replaces the old one.
    const std::optional<std::uint32_t> mode = backup ? state->config_backup_mode : std::optional<std::uint32_t>();

    std::optional<std::string> text;
    if (!current->has_value() || text::is_blank(**current)) {
        // Missing or emptied since: the backup wins over nothing.
        if (!backup) {
            if (state->blank_config && current->has_value() && **current != *state->blank_config) {
                return base::write_text_file(path, *state->blank_config, base::FileAccess::usual, state->config_backup_mode);
            }
            return {};
        }
        text = without_catalog_reference(*backup);
    } else {
        auto reverted = reverted_config(home, **current, *state);
        if (!reverted) return std::move(reverted).take_error();
        if (!reverted->has_value()) {
            // A blank file before apply stays a blank file; none stays none.
            if (!backup && state->blank_config) {
                return base::write_text_file(path, *state->blank_config, base::FileAccess::usual, state->config_backup_mode);
            }
            return remove_keeping_links(path);
        }
        text = std::move(**reverted);
    }
    if (*text != current->value_or("")) return base::write_text_file(path, *text, base::FileAccess::usual, mode);
    // A mode is changed only where apply changed it.
    if (mode && base::file_mode(path) != mode) return base::set_file_mode(path, *mode);
    return {};
}

// The user's auth.json as recorded: a backup that still holds our key (a
// state of an older build) has our members taken out first.
std::optional<std::string> users_auth_backup(const InstallState& state) {
    if (!state.auth_backup) return std::nullopt;
    return without_applied_members(*state.auth_backup, values_written(state));
}

// Whether clear has anything to change: with nothing of ours in the home
// it takes no lock and writes nothing, so it succeeds where nothing may be
// written (a read-only home).
Result<bool> anything_to_clear(const CodexHome& home) {
    if (base::path_exists(home / kStateFileName) || base::is_symbolic_link(home / kStateFileName)) return true;
    if (holds_our_catalog(home) || is_our_image_skill(home) || left_by_a_killed_run(home)) return true;
    auto config = config_without_record(home);
    if (!config) return std::move(config).take_error();
    return config->has_value();
}

// The skills folder goes too once our skill was all it held.
void remove_empty_skills_dir(const CodexHome& home) {
    const auto skills = home / kSkillsDirName;
    std::error_code ec;
    if (base::is_symbolic_link(skills) || !std::filesystem::is_directory(skills, ec) ||
        !std::filesystem::is_empty(skills, ec) || ec) {
        return;
    }
    std::filesystem::remove(skills, ec);
}

}  // namespace

Result<CodexConfigStatus> clear_codex_config() {
    auto home = resolve_codex_home();
    if (!home) return std::move(home).take_error();
    if (auto created = base::ensure_dir(*home); !created) return std::move(created).take_error();
    auto needed = anything_to_clear(*home);
    if (!needed) return std::move(needed).take_error();
    if (!*needed) return build_config_status(*home, std::nullopt);

    auto lock = lock_codex_home(*home);
    if (!lock) return std::move(lock).take_error();
    auto state = load_install_state(*home);
    if (!state) return std::move(state).take_error();
    if (state->has_value() && (*state)->older_build) {
        auto current = read_config_toml(*home / kConfigTomlName);
        settle_older_build_state(*home, **state, current ? std::move(*current) : std::optional<ConfigDocument>());
    }
    // The skill folder is ours when the record says apply installed it
    // (older builds always did) or, without a record, when it holds our files.
    const bool skill_ours = state->has_value() ? (*state)->skill_installed.value_or(true) : is_our_image_skill(*home);

    if (auto restored = restore_config_toml(*home, *state); !restored) return std::move(restored).take_error();
    if (state->has_value()) {
        const InstallState& recorded = **state;
        const auto backup = users_auth_backup(recorded);
        const auto mode = backup ? recorded.auth_backup_mode : std::optional<std::uint32_t>();
        if (auto auth = restore_auth_json(*home, backup, values_written(recorded), mode); !auth) {
            return std::move(auth).take_error();
        }
        // Every file it backs up is back: forgetting the state cannot fail
        // the clear.
        std::error_code ignored;
        std::filesystem::remove(*home / kStateFileName, ignored);
    }
    for (const char* catalog : {kCatalogFileName, kOlderCatalogFileName}) {
        // A link under our catalog's name is the user's: apply never wrote through it.
        if (base::is_symbolic_link(*home / catalog)) continue;
        if (auto removed = base::remove_file_if_exists(*home / catalog); !removed) return std::move(removed).take_error();
    }
    const auto skill = *home / kSkillsDirName / kImageSkillDirName;
    if (skill_ours && !base::is_symbolic_link(skill)) {
        if (auto removed = base::remove_dir_all_if_exists(skill); !removed) return std::move(removed).take_error();
        remove_empty_skills_dir(*home);
    }
    return build_config_status(*home, std::nullopt);
}

}  // namespace lumora::codex_config
