#include "codex_config/config_revert.hpp"

#include "codex_config/catalog_normalization.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/config_toml.hpp"
#include "codex_config/model_catalog.hpp"

namespace lumora::codex_config {
namespace {

using toml_edit::Document;
using toml_edit::Item;
using toml_edit::Path;

std::optional<std::string> string_at(const Document& document, const Path& table, const char* key) {
    const Item* item = document.get(table, key);
    return item ? item->as_string() : std::nullopt;
}

// Gives `key` of `table` its value in `backup`, or removes it when the
// backup had none there.
void restore_from_backup(Document& current, const Document& backup, const Path& table, const char* key) {
    const Item* before = backup.get(table, key);
    if (before && before->is_value()) {
        current.set_value(table, key, before->raw());
    } else {
        current.remove(table, key);
    }
}

bool is_empty_standard_table(const Document& document, const char* key) {
    const Item* table = document.get({}, key);
    return table && table->is_standard_table() && table->entries().empty();
}

}  // namespace

Result<std::string> config_after_apply(const CodexHome& home, const std::string& backup, const InstallState& state) {
    auto document = parse_config_text(backup);
    if (!document) return std::move(document).take_error();
    apply_provider_section(*document, state.base_url, state.api_key, catalog_path_text(home),
                           normalize_models(state.models));
    enable_skills_feature(*document);
    return render_config(*document);
}

void revert_applied_keys(Document& current, const Document& backup, const InstallState& state) {
    if (const Item* providers = current.get({}, "model_providers"); providers && providers->is_standard_table()) {
        current.remove({"model_providers"}, kProviderId);
    }
    const std::string model = normalize_models(state.models).front().slug;
    if (string_at(current, {}, "model_provider") == kProviderId) restore_from_backup(current, backup, {}, "model_provider");
    if (const auto catalog = string_at(current, {}, "model_catalog_json"); catalog && is_catalog_reference(*catalog)) {
        restore_from_backup(current, backup, {}, "model_catalog_json");
    }
    if (string_at(current, {}, "model") == model) restore_from_backup(current, backup, {}, "model");
    if (string_at(current, {}, "preferred_auth_method") == "apikey") {
        restore_from_backup(current, backup, {}, "preferred_auth_method");
    }
    if (const Item* features = current.get({}, "features"); features && features->is_standard_table()) {
        const Item* skills = features->get("skills");
        if (skills && skills->as_bool() == true) restore_from_backup(current, backup, {"features"}, "skills");
    }
    // Tables apply had to create: gone again once empty, or back to the
    // form the user wrote them in.
    for (const char* table : {"model_providers", "features"}) {
        if (!is_empty_standard_table(current, table)) continue;
        const Item* before = backup.get({}, table);
        if (!before) {
            current.remove({}, table);
        } else if (before->is_value()) {
            current.set_value({}, table, before->raw());
        }
    }
}

}  // namespace lumora::codex_config
