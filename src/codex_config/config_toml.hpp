#pragma once

// config.toml editing: the provider section and the features key that the
// engine writes, their removal on clear, and the read-back for the status.
// Every edit goes through the format-preserving editor, so whatever the
// engine does not touch renders exactly as it was read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "codex_config/catalog_entry.hpp"
#include "codex_config/codex_home.hpp"
#include "codex_config/install_state.hpp"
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

// One key of config.toml this system owns: what apply writes there, and so
// how clear recognises it as still ours.
struct OwnedKey {
    const char* key;
    OwnedValue value;
    const char* fixed = nullptr;
    // Clear without a record of our values removes the key while it holds
    // what apply writes, unless it `selects` an entry of that table which
    // is still there (then the entry is the user's and so is the choice).
    bool removed_without_record = false;
    const char* selects = nullptr;
};

// One table apply writes into, with the rules apply and clear follow there.
struct OwnedTable {
    toml_edit::Path path;
    // Apply writes the table whole: it is one record for Codex (a provider
    // entry), so keys of an earlier entry are dropped and clear gives them back.
    bool replaced_whole = false;
    // Clear without a record removes the table while it holds nothing but
    // keys apply writes, its fixed values unchanged.
    bool removed_without_record = false;
    std::vector<OwnedKey> keys;
};
using OwnedTables = std::vector<OwnedTable>;

// Top-level keys and the table of providers, as Codex spells them.
inline constexpr const char* kCatalogKey = "model_catalog_json";
inline constexpr const char* kModelProviderKey = "model_provider";
inline constexpr const char* kProvidersTable = "model_providers";

// Every table and key apply writes, in the order it writes them. Apply,
// clear with a backup and clear without one are loops over this table; a
// table may appear more than once, its keys then count together.
const OwnedTables& owned_config_tables();

// The model apply selects for these entries.
std::string selected_model(const std::vector<CatalogEntry>& entries);

// Points Codex at the service: every owned key set to `values`, tables
// made standard where they were not. "编辑 config.toml 失败: {key}" when an
// edit is refused.
Status apply_owned_keys(ConfigDocument& document, const AppliedValues& values, std::string_view catalog_path,
                        const OwnedTables& tables = owned_config_tables());

// `written` together with what the document itself shows to be ours
// without a record: the values in a table that holds nothing but what
// apply writes there (a state file lost, or written by an older build).
std::vector<AppliedValues> with_values_found(const ConfigDocument& document, std::vector<AppliedValues> written,
                                             const OwnedTables& tables = owned_config_tables());

// Whether the document holds a value that marks an apply of ours: a value
// some apply in `written` wrote, standing where the table puts it, whatever
// else remains. Nothing is ours while `written` is empty.
bool holds_applied_values(const ConfigDocument& document, const std::vector<AppliedValues>& written,
                          const OwnedTables& tables = owned_config_tables());

// The stricter test for a recorded backup: whether it holds a key or an
// endpoint some apply wrote. The user's own first file may hold values
// equal to fixed ones of ours, or a model of ours, but never these.
bool holds_applied_endpoint(const ConfigDocument& document, const std::vector<AppliedValues>& written,
                            const OwnedTables& tables = owned_config_tables());

// Undoes apply in `current`: every owned key that still holds what some
// apply wrote goes back to its value in `before`, with the comment after it
// (or away when `before` had none); keys of an entry apply replaced whole
// come back; tables apply created, now empty, go. A catalog reference of
// ours is never given back: clear deletes the catalogs. Everything else stays.
Status revert_owned_keys(ConfigDocument& current, const ConfigDocument& before,
                         const std::vector<AppliedValues>& written, const OwnedTables& tables = owned_config_tables());

// The text with every value of ours taken out, as the user's file was
// before: how a backup is captured from a file of ours and how one that
// still holds our values is cleaned. Text that does not parse is returned
// as it is.
std::string without_applied_values(const std::string& text, const std::vector<AppliedValues>& written,
                                   const OwnedTables& tables = owned_config_tables());

// Clear without an install state: removes what the table marks as
// removable without a record, where it can only be ours.
void remove_owned_without_record(ConfigDocument& document, const OwnedTables& tables = owned_config_tables());

// Whether the home shows an apply of ours without a state: our catalog file
// is there, or `model_catalog_json` names one. Only then may clear and
// apply without a record take a provider entry for ours.
bool shows_an_apply_of_ours(const CodexHome& home, const ConfigDocument& document);

struct ConfigInspection {
    std::optional<std::string> model_provider;
    bool catalog = false;  // config.toml points at our catalog and the file is there
};

// What the status reports about config.toml. Only a read failure is an
// error; a file that does not parse reads as holding nothing.
Result<ConfigInspection> inspect_config(const CodexHome& home);

inline const std::string& render_config(const ConfigDocument& document) { return document.render(); }

}  // namespace lumora::codex_config
