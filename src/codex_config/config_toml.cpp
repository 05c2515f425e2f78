/*
 * Reads config.toml, and makes and undoes the engine's edits in it. owned_config_tables lists,
 * table by table, the keys apply writes and the kind of value each holds; merged folds rows naming
 * one table together, and every edit walks that merged list. apply_owned_keys writes values from
 * an AppliedValues and the catalog path. revert_owned_keys takes back only keys whose value equals
 * one some apply wrote, then repairs or deletes the tables on the way. With no record,
 * with_values_found and remove_owned_without_record recognise a provider entry by its holding
 * nothing but what apply writes.
 */
#include "codex_config/config_toml.hpp"

#include <algorithm>
#include <system_error>

#include "base/file_helpers.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/model_catalog.hpp"
#include "text/white_space.hpp"
#include "toml_edit/value_text.hpp"

namespace lumora::codex_config {

namespace {

using toml_edit::Item;
using toml_edit::KeyValue;
using toml_edit::quote;

// Tables the engine writes into, in whatever form the user wrote them
// (an inline table gets our keys added and taken out in place). Arrays of
// tables and scalars in the way are replaced instead.
bool is_writable_table(const Item* item) { return item != nullptr && item->is_table(); }

}  // namespace

Result<ConfigDocument> parse_config_toml(std::string_view text) {
    auto parsed = ConfigDocument::parse(text);
    // The parser's own message is carried into the error. inspect_config calls
    // ConfigDocument::parse directly, so a broken file does not make the status fail.
    if (!parsed) return fail("解析 config.toml 失败: " + parsed.error().to_string());
    return parsed.take();
}

Result<std::optional<ConfigDocument>> read_config_toml(const std::filesystem::path& path) {
    auto text = base::read_text_if_exists(path);
    if (!text) return std::move(text).take_error();
    // A missing file and a whitespace-only file both give an empty optional rather than an empty
    // document, so callers can tell "nothing there" from a parsed file.
    if (!text.value() || text::is_blank(*text.value())) return std::optional<ConfigDocument>();
    auto document = parse_config_toml(*text.value());
    if (!document) return std::move(document).take_error();
    return std::optional<ConfigDocument>(std::move(document).value());
}

Result<ConfigDocument> parse_config_text(std::string_view text) {
    // Blank text yields a fresh empty document, so a whitespace-only backup can still serve as the
    // document before apply.
    if (text::is_blank(text)) return new_config_document();
    return parse_config_toml(text);
}

ConfigDocument new_config_document() { return ConfigDocument(); }

std::optional<std::string> read_model_provider(const ConfigDocument& document) {
    const Item* value = document.root().get(kModelProviderKey);
    return value == nullptr ? std::nullopt : value->as_string();
}

const OwnedTables& owned_config_tables() {
    // Each row is a path, replaced_whole, removed_without_record and its keys. Each key has its
    // name, its kind of value, the fixed text for fixed kinds, whether it is removed without a
    // record, and, for model_provider, the table its value must name. Fixed bools keep their raw
    // literal text. In this list, only the provider entry is replaced whole and removed without a
    // record.
    static const OwnedTables tables = {
        {{}, false, false,
         {
             {kModelProviderKey, OwnedValue::fixed_string, kProviderId, true, kProvidersTable},
             {kCatalogKey, OwnedValue::catalog_path, nullptr, true},
             {"model", OwnedValue::model},
             {"preferred_auth_method", OwnedValue::fixed_string, "apikey"},
         }},
        {{kProvidersTable, kProviderId}, true, true,
         {
             {"name", OwnedValue::fixed_string, kProviderId},
             {"base_url", OwnedValue::base_url},
             {"wire_api", OwnedValue::fixed_string, "responses"},
             {"experimental_bearer_token", OwnedValue::api_key},
             {"requires_openai_auth", OwnedValue::fixed_bool, "false"},
             {"supports_websockets", OwnedValue::fixed_bool, "false"},
         }},
        {{"features"}, false, false, {{"skills", OwnedValue::fixed_bool, "true"}}},
    };
    return tables;
}

std::string selected_model(const std::vector<CatalogEntry>& entries) {
    // The catalog's first entry decides the model, so the order of entries matters. With no
    // entries, the fixed fallback is chosen.
    return entries.empty() ? std::string(kFallbackModel) : entries.front().slug;
}

namespace {

// The tables with the keys of every row that names them, in order of first
// appearance, so a row appended anywhere joins its table.
OwnedTables merged(const OwnedTables& tables) {
    // Each path keeps the position of its first row. A later row for the same path adds its keys
    // and ORs in its flags, so one row asking for whole replacement is enough.
    OwnedTables out;
    for (const OwnedTable& table : tables) {
        auto same = std::find_if(out.begin(), out.end(), [&](const OwnedTable& t) { return t.path == table.path; });
        if (same == out.end()) {
            out.push_back(table);
            continue;
        }
        same->replaced_whole = same->replaced_whole || table.replaced_whole;
        same->removed_without_record = same->removed_without_record || table.removed_without_record;
        same->keys.insert(same->keys.end(), table.keys.begin(), table.keys.end());
    }
    return out;
}

std::string dotted_name(const toml_edit::Path& table, std::string_view key) {
    std::string name;
    // Every path step is taken as a string key. For example, the path {"a","b"} with key "c" gives
    // "a.b.c", used only in error messages.
    for (const auto& step : table) name += std::get<std::string>(step) + ".";
    return name + std::string(key);
}

// The written form of what apply puts under `owned`.
std::string written_text(const OwnedKey& owned, const AppliedValues& values, std::string_view catalog_path) {
    // Fixed strings and every recorded value are quoted; fixed bools are already TOML literals and
    // go in raw.
    switch (owned.value) {
        case OwnedValue::fixed_string: return quote(owned.fixed);
        case OwnedValue::fixed_bool: return owned.fixed;
        case OwnedValue::api_key: return quote(values.api_key);
        case OwnedValue::base_url: return quote(values.base_url);
        case OwnedValue::model: return quote(values.model);
        case OwnedValue::catalog_path: return quote(catalog_path);
    }
    return {};
}

// The member of AppliedValues a recorded kind of value is kept in.
using RecordedMember = std::string AppliedValues::*;
RecordedMember recorded_member(OwnedValue value) {
    // A null member marks the kinds AppliedValues does not record: the fixed values and the
    // catalog path. Callers use that null to tell recorded kinds from fixed ones.
    switch (value) {
        case OwnedValue::api_key: return &AppliedValues::api_key;
        case OwnedValue::base_url: return &AppliedValues::base_url;
        case OwnedValue::model: return &AppliedValues::model;
        default: return nullptr;
    }
}

// The one rule for what is ours: the value equals one some apply wrote.
bool holds_written_value(const OwnedKey& owned, const Item& item, const std::vector<AppliedValues>& written) {
    // A table is never ours. Bools compare by parsed value, not text.
    if (!item.is_value()) return false;
    if (owned.value == OwnedValue::fixed_bool) return item.as_bool() == (std::string_view(owned.fixed) == "true");
    const auto text = item.as_string();
    if (!text) return false;
    if (owned.value == OwnedValue::fixed_string) return *text == owned.fixed;
    // Any catalog reference counts, not just the current path, so a reference to an earlier
    // location still comes out.
    if (owned.value == OwnedValue::catalog_path) return is_catalog_reference(*text);
    const auto member = recorded_member(owned.value);
    // An empty recorded member never matches. For example, a record of {api_key "k", base_url ""}
    // does not claim a user's base_url = "".
    return std::any_of(written.begin(), written.end(),
                       [&](const AppliedValues& v) { return !(v.*member).empty() && v.*member == *text; });
}

// Without a record, a table is apply's output only when it holds nothing
// but keys apply writes there, its fixed values as written.
bool holds_only_what_apply_writes(const OwnedTable& table, const Item& item) {
    // An empty table passes, since the loop finds nothing against it. A key that is not ours means
    // the table is the user's. A recorded kind accepts any string, because nothing records which
    // string it was; a fixed kind must hold its written value.
    if (!item.is_table()) return false;
    for (const auto& [key, value] : item.entries()) {
        const auto owned = std::find_if(table.keys.begin(), table.keys.end(), [&](const OwnedKey& k) { return key == k.key; });
        if (owned == table.keys.end()) return false;
        const bool recorded = recorded_member(owned->value) != nullptr;
        if (recorded ? !value.as_string() : !holds_written_value(*owned, value, {})) return false;
    }
    return true;
}

// The owned tables and the tables above them, deepest first.
std::vector<toml_edit::Path> tables_on_the_way(const OwnedTables& tables) {
    // The root path adds nothing, because the depth loop starts above zero. For example, owned
    // paths {}, {P,Q} and {F} give {P,Q}, {P}, {F}. Deepest first lets a child that is emptied and
    // removed leave its parent empty, so the parent can go in turn.
    std::vector<toml_edit::Path> paths;
    for (const OwnedTable& table : tables) {
        for (std::size_t depth = table.path.size(); depth > 0; --depth) {
            toml_edit::Path path(table.path.begin(), table.path.begin() + static_cast<std::ptrdiff_t>(depth));
            if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
        }
    }
    std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return paths;
}

const Item* item_at(const ConfigDocument& document, const toml_edit::Path& path) {
    // The empty path is the root. Otherwise the last step is looked up under its parent, giving
    // null when any step is missing.
    if (path.empty()) return &document.root();
    const toml_edit::Path parent(path.begin(), path.end() - 1);
    return document.get(parent, std::get<std::string>(path.back()));
}

Error edit_refused(const std::string& name) { return fail("编辑 config.toml 失败: " + name); }

}  // namespace

Status apply_owned_keys(ConfigDocument& document, const AppliedValues& values, std::string_view catalog_path,
                        const OwnedTables& tables) {
    for (const OwnedTable& table : merged(tables)) {
        // Every table on the way must take keys; an inline table, an array
        // or a scalar in the way is replaced by a standard table.
        const std::size_t deepest = table.replaced_whole ? table.path.size() - 1 : table.path.size();
        for (std::size_t depth = 1; depth <= deepest; ++depth) {
            const toml_edit::Path path(table.path.begin(), table.path.begin() + static_cast<std::ptrdiff_t>(depth));
            // An existing table, standard or inline, is kept as it is, so its form and comments
            // stay.
            if (is_writable_table(item_at(document, path))) continue;
            const toml_edit::Path parent(path.begin(), path.end() - 1);
            if (!document.set_table(parent, std::get<std::string>(path.back()))) {
                return edit_refused(dotted_name(parent, std::get<std::string>(path.back())));
            }
        }
        if (table.replaced_whole && is_writable_table(item_at(document, table.path))) {
            // The user's own entry is edited in place, so its place and the
            // comments around the keys we set stay; its other keys go for
            // as long as ours is there (clear gives them back).
            for (const OwnedKey& owned : table.keys) {
                if (document.set_value(table.path, owned.key, written_text(owned, values, catalog_path))) continue;
                return edit_refused(dotted_name(table.path, owned.key));
            }
            // The other keys are collected first and removed afterwards, so entries() is not
            // walked while it changes. Our keys were set before this, so they are never among
            // them.
            std::vector<std::string> others;
            for (const auto& entry : item_at(document, table.path)->entries()) {
                const bool owned = std::any_of(table.keys.begin(), table.keys.end(),
                                               [&](const OwnedKey& k) { return entry.key == k.key; });
                if (!owned) others.emplace_back(entry.key);
            }
            for (const std::string& key : others) {
                if (!document.remove(table.path, key)) return edit_refused(dotted_name(table.path, key));
            }
            continue;
        }
        if (table.replaced_whole) {
            // There is no table here, so the whole entry is written fresh in the order of
            // table.keys.
            std::vector<KeyValue> entries;
            for (const OwnedKey& owned : table.keys) entries.push_back({owned.key, written_text(owned, values, catalog_path)});
            const toml_edit::Path parent(table.path.begin(), table.path.end() - 1);
            if (!document.set_table(parent, std::get<std::string>(table.path.back()), entries)) {
                return edit_refused(dotted_name(parent, std::get<std::string>(table.path.back())));
            }
            continue;
        }
        // For tables not replaced whole, only our keys are set; the user's other keys there stay.
        for (const OwnedKey& owned : table.keys) {
            if (document.set_value(table.path, owned.key, written_text(owned, values, catalog_path))) continue;
            return edit_refused(dotted_name(table.path, owned.key));
        }
    }
    return {};
}

namespace {

// The table at `path` when its parent is a table apply writes into.
const Item* entry_of_writable_parent(const ConfigDocument& document, const toml_edit::Path& path) {
    // This gives null when the parent is missing or is not a table, for example a scalar where the
    // providers table should be.
    if (path.empty() || !is_writable_table(item_at(document, toml_edit::Path(path.begin(), path.end() - 1)))) {
        return nullptr;
    }
    return item_at(document, path);
}

}  // namespace

std::vector<AppliedValues> with_values_found(const ConfigDocument& document, std::vector<AppliedValues> written,
                                             const OwnedTables& tables) {
    for (const OwnedTable& table : merged(tables)) {
        // Only tables removed without a record, and never the root, are searched; in the shown
        // list that means just the provider entry.
        if (!table.removed_without_record || table.path.empty()) continue;
        const Item* item = entry_of_writable_parent(document, table.path);
        if (item == nullptr || !holds_only_what_apply_writes(table, *item)) continue;
        AppliedValues found;
        for (const OwnedKey& owned : table.keys) {
            const auto member = recorded_member(owned.value);
            const Item* value = item->get(owned.key);
            // A recorded key that is absent stays an empty string. For example, an entry holding
            // only base_url "u" and a token "t" yields {api_key "t", base_url "u", model ""}.
            if (member != nullptr && value != nullptr) found.*member = value->as_string().value_or("");
        }
        // A set of values already in the list is not added again, so a repeated call adds nothing.
        if (std::find(written.begin(), written.end(), found) == written.end()) written.push_back(std::move(found));
    }
    return written;
}

bool holds_applied_values(const ConfigDocument& document, const std::vector<AppliedValues>& written,
                          const OwnedTables& tables) {
    // Before any apply nothing is ours, not even a value equal to a fixed one.
    if (written.empty()) return false;
    // Once any apply is recorded, one matching key is enough, including a fixed one such as the
    // wire_api value.
    for (const OwnedTable& table : merged(tables)) {
        for (const OwnedKey& owned : table.keys) {
            // A catalog reference may be the user's own, from an older version.
            if (owned.value == OwnedValue::catalog_path) continue;
            const Item* item = document.get(table.path, owned.key);
            if (item != nullptr && holds_written_value(owned, *item, written)) return true;
        }
    }
    return false;
}

bool holds_applied_endpoint(const ConfigDocument& document, const std::vector<AppliedValues>& written,
                            const OwnedTables& tables) {
    for (const OwnedTable& table : merged(tables)) {
        for (const OwnedKey& owned : table.keys) {
            // Only the API key and base URL are compared, so fixed values and the model never
            // count here. With an empty record, nothing matches.
            if (owned.value != OwnedValue::api_key && owned.value != OwnedValue::base_url) continue;
            const Item* item = document.get(table.path, owned.key);
            if (item != nullptr && holds_written_value(owned, *item, written)) return true;
        }
    }
    return false;
}

Status revert_owned_keys(ConfigDocument& current, const ConfigDocument& before,
                         const std::vector<AppliedValues>& written, const OwnedTables& tables) {
    const OwnedTables all = merged(tables);
    for (const OwnedTable& table : all) {
        for (const OwnedKey& owned : table.keys) {
            const Item* item = current.get(table.path, owned.key);
            if (item == nullptr || !holds_written_value(owned, *item, written)) continue;  // the user's
            // The catalog key is always removed rather than given its earlier value.
            const Item* previous = owned.value == OwnedValue::catalog_path ? nullptr : before.get(table.path, owned.key);
            // The earlier value comes back with its raw text and trailing comment. The key is
            // removed instead when it was absent before or held a table.
            const bool done = previous != nullptr && previous->is_value()
                                  ? current.set_value(table.path, owned.key, previous->raw(), before.trailing_text(*previous))
                                  : current.remove(table.path, owned.key);
            if (!done) return edit_refused(dotted_name(table.path, owned.key));
        }
    }
    for (const toml_edit::Path& path : tables_on_the_way(all)) {
        const Item* now = item_at(current, path);
        const Item* then = item_at(before, path);
        const auto owned = std::find_if(all.begin(), all.end(), [&](const OwnedTable& t) { return t.path == path; });
        const toml_edit::Path parent_path(path.begin(), path.end() - 1);
        if (now == nullptr && owned != all.end() && owned->replaced_whole && then != nullptr && is_writable_table(then)) {
            // The user's own entry that apply replaced, and that went when
            // ours was deleted by hand: the record gives it back.
            for (std::size_t depth = 1; depth < path.size(); ++depth) {
                const toml_edit::Path above(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
                if (is_writable_table(item_at(current, above))) continue;
                const toml_edit::Path holder(above.begin(), above.end() - 1);
                if (!current.set_table(holder, std::get<std::string>(above.back()))) {
                    return edit_refused(dotted_name(holder, std::get<std::string>(above.back())));
                }
            }
            std::vector<KeyValue> entries;
            for (const auto& entry : then->entries()) {
                // Only plain values are carried over, each with its raw text.
                if (entry.item.is_value()) entries.push_back({std::string(entry.key), std::string(entry.item.raw())});
            }
            if (!current.set_table(parent_path, std::get<std::string>(path.back()), entries)) {
                return edit_refused(dotted_name(parent_path, std::get<std::string>(path.back())));
            }
            continue;
        }
        // A path now missing or no longer a table is left as the user made it.
        if (now == nullptr || !is_writable_table(now)) continue;
        // Keys of the user's own entry that apply's whole replacement
        // dropped, with the comment lines above them and after them.
        if (owned != all.end() && owned->replaced_whole && then != nullptr && is_writable_table(then)) {
            for (const auto& entry : then->entries()) {
                // A key present now, ours or added since, is not overwritten.
                if (!entry.item.is_value() || now->get(entry.key) != nullptr) continue;
                if (!current.set_value(path, entry.key, entry.item.raw(), before.trailing_text(entry.item),
                                       before.leading_text(entry.item))) {
                    return edit_refused(std::string(entry.key));
                }
                // The table is read again after each edit, so later lookups use the table as it is
                // after that edit.
                now = item_at(current, path);
            }
        }
        if (!now->entries().empty()) continue;
        // A table apply had to create: gone again once empty, or back to
        // the form the user wrote it in.
        const toml_edit::Path parent(path.begin(), path.end() - 1);
        const std::string key = std::get<std::string>(path.back());
        bool done = true;
        // If the table did not exist before, it is removed. If a scalar stood there, the scalar
        // comes back. If it was a table before, the now-empty table stays. The root is never among
        // these paths, so it is never removed.
        if (then == nullptr) {
            done = current.remove(parent, key);
        } else if (then->is_value()) {
            done = current.set_value(parent, key, then->raw());
        }
        if (!done) return edit_refused(key);
    }
    return {};
}

std::string without_applied_values(const std::string& text, const std::vector<AppliedValues>& written,
                                   const OwnedTables& tables) {
    auto document = parse_config_text(text);
    // Text that does not parse, or an empty record, is returned unchanged. The empty check matters
    // because fixed kinds match without any record.
    if (!document || written.empty()) return text;
    // Against an empty document, matching keys are removed outright rather than restored.
    if (!revert_owned_keys(*document, ConfigDocument(), written, tables)) return text;
    return render_config(*document);
}

void remove_owned_without_record(ConfigDocument& document, const OwnedTables& tables) {
    const OwnedTables all = merged(tables);
    // The entry pass runs before the key pass. model_provider's check for the entry it selects
    // must see whether that entry was just removed.
    for (const OwnedTable& table : all) {
        if (!table.removed_without_record || table.path.empty()) continue;
        const Item* item = entry_of_writable_parent(document, table.path);
        if (item == nullptr || !holds_only_what_apply_writes(table, *item)) continue;
        const toml_edit::Path parent(table.path.begin(), table.path.end() - 1);
        document.remove(parent, std::get<std::string>(table.path.back()));
    }
    for (const OwnedTable& table : all) {
        for (const OwnedKey& owned : table.keys) {
            if (!owned.removed_without_record) continue;
            const Item* item = document.get(table.path, owned.key);
            if (item == nullptr || !holds_written_value(owned, *item, {})) continue;
            // A choice of an entry that is still there is the user's.
            if (owned.selects != nullptr && item->as_string() && document.get({owned.selects}, *item->as_string())) continue;
            document.remove(table.path, owned.key);
        }
    }
}

// Either the catalog of ours exists in the home, or config.toml points at a catalog reference.
bool shows_an_apply_of_ours(const CodexHome& home, const ConfigDocument& document) {
    if (holds_our_catalog(home)) return true;
    const Item* catalog = document.root().get(kCatalogKey);
    const auto value = catalog != nullptr ? catalog->as_string() : std::nullopt;
    return value && is_catalog_reference(*value);
}

Result<ConfigInspection> inspect_config(const CodexHome& home) {
    auto text = base::read_text_if_exists(home / kConfigTomlName);
    if (!text) return std::move(text).take_error();
    ConfigInspection inspection;
    // Only a read failure is an error. A missing, blank or unparsable file gives an inspection
    // with no provider and catalog false.
    if (!text.value() || text::is_blank(*text.value())) return inspection;
    auto parsed = ConfigDocument::parse(*text.value());
    if (!parsed) return inspection;
    const ConfigDocument& document = parsed.document();
    inspection.model_provider = read_model_provider(document);
    const Item* catalog = document.root().get(kCatalogKey);
    if (catalog != nullptr) {
        const auto value = catalog->as_string();
        std::error_code error;
        // This is true only when there is a reference and its file is a regular file. The
        // error_code overload turns a filesystem error into false instead of throwing.
        inspection.catalog = value && is_catalog_reference(*value) &&
                             std::filesystem::is_regular_file(home / kCatalogFileName, error);
    }
    return inspection;
}

}  // namespace lumora::codex_config
