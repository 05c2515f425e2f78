#pragma once

// config.toml editing: the provider section and the features key that the
// engine writes, their removal on clear, and the read-back for the status.
// Every edit goes through the format-preserving editor, so whatever the
// engine does not touch renders exactly as it was read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex_config/catalog_entry.hpp"
#include "codex_config/codex_home.hpp"
#include "codex_config/install_state.hpp"
#include "codex_config/result.hpp"
#include "toml_edit/document.hpp"

namespace lumora::codex_config {

using ConfigDocument = toml_edit::Document;

// "解析 config.toml 失败: {error}", {error} naming the line and column.
Result<ConfigDocument> parse_config_toml(std::string_view text);

// Reads config.toml for editing: absent, or holding nothing but white space,
// gives no document; a read or parse failure gives its message.
Result<std::optional<ConfigDocument>> read_config_toml(const std::filesystem::path& path);

// Parses config.toml text for editing; a blank text gives a new document.
Result<ConfigDocument> parse_config_text(std::string_view text);

// A document with nothing in it, where apply starts when there is no file.
ConfigDocument new_config_document();

// The string value of the top-level `model_provider`; absent for any other type.
std::optional<std::string> read_model_provider(const ConfigDocument& document);

// What apply writes into one key of config.toml.
enum class OwnedValue {
    fixed_string,  // `fixed`, a string
    fixed_bool,    // `fixed`, "true" or "false"
    api_key,
    base_url,
    model,
    catalog_path,  // the catalog path text; any reference to a catalog of ours counts as ours
};

// One key of config.toml this system owns: where it lives, what apply
// writes there, and so how clear recognises it as still ours.
struct OwnedKey {
    toml_edit::Path table;
    const char* key;
    OwnedValue value;
    const char* fixed = nullptr;
};

// Every key apply writes, in the order it writes them. Apply, clear with a
// backup and clear without one all read this table.
const std::vector<OwnedKey>& owned_config_keys();

// The model apply selects for these entries.
std::string selected_model(const std::vector<CatalogEntry>& entries);

// Points Codex at the service: every owned key set to `values`, tables
// made standard where they were not. A provider entry already there is
// replaced whole. "编辑 config.toml 失败: {key}" when an edit is refused.
Status apply_owned_keys(ConfigDocument& document, const AppliedValues& values, std::string_view catalog_path);

// Whether the document still holds a value that marks an apply of ours:
// one of the keys or endpoints written.
bool holds_applied_values(const ConfigDocument& document, const std::vector<AppliedValues>& written);

// Undoes apply in `current`: every owned key that still holds what some
// apply wrote goes back to its value in `before` (or away when `before` had
// none); keys of the user's own provider entry that apply dropped come
// back; tables apply created, now empty, go. A catalog reference of ours is
// never given back: clear deletes the catalogs. Everything else stays.
Status revert_owned_keys(ConfigDocument& current, const ConfigDocument& before,
                         const std::vector<AppliedValues>& written);

// Clear without an install state: drops `model_providers.lumora` and our
// catalog reference, and restores the previous `model_provider` (or removes
// it) while it still selects our provider; another provider is the user's.
void remove_provider_section(ConfigDocument& document, const std::optional<std::string>& previous_provider);

// Whether a `model_catalog_json` value names one of our catalog files.
bool is_catalog_reference(std::string_view text);

struct ConfigInspection {
    std::optional<std::string> model_provider;
    bool catalog = false;  // config.toml points at our catalog and the file is there
};

// What the status reports about config.toml. Only a read failure is an
// error; a file that does not parse reads as holding nothing.
Result<ConfigInspection> inspect_config(const CodexHome& home);

inline const std::string& render_config(const ConfigDocument& document) { return document.render(); }

}  // namespace lumora::codex_config
