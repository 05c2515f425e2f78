#include "codex_config/config_toml.hpp"

#include <algorithm>
#include <system_error>

#include "codex_config/codex_paths.hpp"
#include "codex_config/file_helpers.hpp"
#include "toml_edit/value_text.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {

namespace {

using toml_edit::Item;
using toml_edit::KeyValue;
using toml_edit::quote;

// Tables the engine may write into: written under headers, implied by a
// nested header, or spelled with dotted keys. Inline tables, arrays of
// tables and scalars are replaced instead.
bool is_writable_table(const Item* item) {
    return item != nullptr && item->is_table() && item->table_style() != toml_edit::TableStyle::Inline;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The last component of a '/'-separated path, trailing separators and "."
// ignored; none for "..", a bare root or drive, or an empty path.
std::optional<std::string_view> file_name(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    if (parts.empty() || parts.back() == "..") return std::nullopt;
    const std::string_view last = parts.back();
    const bool drive = parts.size() == 1 && path.front() != '/' && last.size() == 2 && last[1] == ':' &&
                       ((last[0] >= 'A' && last[0] <= 'Z') || (last[0] >= 'a' && last[0] <= 'z'));
    if (drive) return std::nullopt;
    return last;
}

}  // namespace

Result<ConfigDocument> parse_config_toml(std::string_view text) {
    auto parsed = ConfigDocument::parse(text);
    if (!parsed) return fail("解析 config.toml 失败: " + parsed.error().to_string());
    return parsed.take();
}

Result<std::optional<ConfigDocument>> read_config_toml(const std::filesystem::path& path) {
    auto text = read_text_if_exists(path);
    if (!text) return std::move(text).take_error();
    if (!text.value() || text::is_blank(*text.value())) return std::optional<ConfigDocument>();
    auto document = parse_config_toml(*text.value());
    if (!document) return std::move(document).take_error();
    return std::optional<ConfigDocument>(std::move(document).value());
}

Result<ConfigDocument> parse_config_text(std::string_view text) {
    if (text::is_blank(text)) return new_config_document();
    return parse_config_toml(text);
}

ConfigDocument new_config_document() { return ConfigDocument(); }

std::optional<std::string> read_model_provider(const ConfigDocument& document) {
    const Item* value = document.root().get("model_provider");
    return value == nullptr ? std::nullopt : value->as_string();
}

const std::vector<OwnedKey>& owned_config_keys() {
    static const std::vector<OwnedKey> keys = {
        {{}, "model_provider", OwnedValue::fixed_string, kProviderId},
        {{}, "model_catalog_json", OwnedValue::catalog_path},
        {{}, "model", OwnedValue::model},
        {{}, "preferred_auth_method", OwnedValue::fixed_string, "apikey"},
        {{"model_providers", kProviderId}, "name", OwnedValue::fixed_string, kProviderId},
        {{"model_providers", kProviderId}, "base_url", OwnedValue::base_url},
        {{"model_providers", kProviderId}, "wire_api", OwnedValue::fixed_string, "responses"},
        {{"model_providers", kProviderId}, "experimental_bearer_token", OwnedValue::api_key},
        {{"model_providers", kProviderId}, "requires_openai_auth", OwnedValue::fixed_bool, "false"},
        {{"model_providers", kProviderId}, "supports_websockets", OwnedValue::fixed_bool, "false"},
        {{"features"}, "skills", OwnedValue::fixed_bool, "true"},
    };
    return keys;
}

std::string selected_model(const std::vector<CatalogEntry>& entries) {
    return entries.empty() ? std::string(kFallbackModel) : entries.front().slug;
}

namespace {

std::string dotted_name(const OwnedKey& owned) {
    std::string name;
    for (const auto& step : owned.table) name += std::get<std::string>(step) + ".";
    return name + owned.key;
}

// The written form of what apply puts under `owned`.
std::string written_text(const OwnedKey& owned, const AppliedValues& values, std::string_view catalog_path) {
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

bool holds_written_value(const OwnedKey& owned, const Item& item, const std::vector<AppliedValues>& written) {
    if (!item.is_value()) return false;
    if (owned.value == OwnedValue::fixed_bool) return item.as_bool() == (std::string_view(owned.fixed) == "true");
    const auto text = item.as_string();
    if (!text) return false;
    auto any = [&](std::string AppliedValues::*member) {
        return std::any_of(written.begin(), written.end(), [&](const AppliedValues& v) { return v.*member == *text; });
    };
    switch (owned.value) {
        case OwnedValue::fixed_string: return *text == owned.fixed;
        case OwnedValue::api_key: return any(&AppliedValues::api_key);
        case OwnedValue::base_url: return any(&AppliedValues::base_url);
        case OwnedValue::model: return any(&AppliedValues::model);
        case OwnedValue::catalog_path: return is_catalog_reference(*text);
        case OwnedValue::fixed_bool: break;
    }
    return false;
}

// The owned tables and the tables above them, deepest first.
std::vector<toml_edit::Path> owned_tables() {
    std::vector<toml_edit::Path> tables;
    for (const OwnedKey& owned : owned_config_keys()) {
        for (std::size_t depth = owned.table.size(); depth > 0; --depth) {
            toml_edit::Path table(owned.table.begin(), owned.table.begin() + static_cast<std::ptrdiff_t>(depth));
            if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(std::move(table));
        }
    }
    std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return tables;
}

const Item* item_at(const ConfigDocument& document, const toml_edit::Path& path) {
    if (path.empty()) return &document.root();
    const toml_edit::Path parent(path.begin(), path.end() - 1);
    return document.get(parent, std::get<std::string>(path.back()));
}

Error edit_refused(const std::string& name) { return fail("编辑 config.toml 失败: " + name); }

}  // namespace

Status apply_owned_keys(ConfigDocument& document, const AppliedValues& values, std::string_view catalog_path) {
    const auto& keys = owned_config_keys();
    for (std::size_t i = 0; i < keys.size();) {
        const toml_edit::Path& table = keys[i].table;
        std::size_t end = i;
        while (end < keys.size() && keys[end].table == table) ++end;
        // Every table on the way must take keys; an inline table, an array
        // or a scalar in the way is replaced by a standard table. A provider
        // entry is one record for Codex: replaced whole below.
        const bool replaced_whole = table.size() >= 2;
        const std::size_t deepest = replaced_whole ? table.size() - 1 : table.size();
        for (std::size_t depth = 1; depth <= deepest; ++depth) {
            const toml_edit::Path path(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(depth));
            if (is_writable_table(item_at(document, path))) continue;
            const toml_edit::Path parent(path.begin(), path.end() - 1);
            if (!document.set_table(parent, std::get<std::string>(path.back()))) return edit_refused(dotted_name(keys[i]));
        }
        if (replaced_whole) {
            std::vector<KeyValue> entries;
            for (std::size_t k = i; k < end; ++k) entries.push_back({keys[k].key, written_text(keys[k], values, catalog_path)});
            const toml_edit::Path parent(table.begin(), table.end() - 1);
            if (!document.set_table(parent, std::get<std::string>(table.back()), entries)) {
                return edit_refused(dotted_name(keys[i]));
            }
        } else {
            for (std::size_t k = i; k < end; ++k) {
                const std::string text = written_text(keys[k], values, catalog_path);
                if (document.set_value(table, keys[k].key, text)) continue;
                return edit_refused(dotted_name(keys[k]));
            }
        }
        i = end;
    }
    return {};
}

bool holds_applied_values(const ConfigDocument& document, const std::vector<AppliedValues>& written) {
    for (const OwnedKey& owned : owned_config_keys()) {
        // A catalog reference may be the user's own, left from an older version.
        const bool marks_us = owned.value == OwnedValue::api_key || owned.value == OwnedValue::base_url;
        if (!marks_us) continue;
        const Item* item = document.get(owned.table, owned.key);
        if (item != nullptr && holds_written_value(owned, *item, written)) return true;
    }
    return false;
}

Status revert_owned_keys(ConfigDocument& current, const ConfigDocument& before,
                         const std::vector<AppliedValues>& written) {
    for (const OwnedKey& owned : owned_config_keys()) {
        const Item* item = current.get(owned.table, owned.key);
        if (item == nullptr || !holds_written_value(owned, *item, written)) continue;  // the user's
        const Item* previous = owned.value == OwnedValue::catalog_path ? nullptr : before.get(owned.table, owned.key);
        const bool done = previous != nullptr && previous->is_value()
                              ? current.set_value(owned.table, owned.key, previous->raw())
                              : current.remove(owned.table, owned.key);
        if (!done) return edit_refused(dotted_name(owned));
    }
    for (const toml_edit::Path& table : owned_tables()) {
        const Item* now = item_at(current, table);
        const Item* then = item_at(before, table);
        if (now == nullptr || !is_writable_table(now)) continue;
        // Keys of the user's own provider entry that apply's whole
        // replacement dropped.
        if (table.size() >= 2 && then != nullptr && is_writable_table(then)) {
            for (const auto& entry : then->entries()) {
                if (!entry.item.is_value() || now->get(entry.key) != nullptr) continue;
                if (!current.set_value(table, entry.key, entry.item.raw())) return edit_refused(std::string(entry.key));
                now = item_at(current, table);
            }
        }
        if (!now->entries().empty()) continue;
        // A table apply had to create: gone again once empty, or back to
        // the form the user wrote it in.
        const toml_edit::Path parent(table.begin(), table.end() - 1);
        const std::string key = std::get<std::string>(table.back());
        bool done = true;
        if (then == nullptr) {
            done = current.remove(parent, key);
        } else if (then->is_value()) {
            done = current.set_value(parent, key, then->raw());
        }
        if (!done) return edit_refused(key);
    }
    return {};
}

namespace {

// Without a record of our values, a provider entry is ours only when it
// holds nothing but what apply writes there; anything else is a hand setup.
bool is_our_provider_entry(const Item& entry) {
    if (!entry.is_table()) return false;
    const toml_edit::Path table{"model_providers", kProviderId};
    for (const auto& [key, item] : entry.entries()) {
        const auto& keys = owned_config_keys();
        const auto owned = std::find_if(keys.begin(), keys.end(),
                                        [&](const OwnedKey& k) { return k.table == table && key == k.key; });
        if (owned == keys.end()) return false;
        const bool fixed = owned->value == OwnedValue::fixed_string || owned->value == OwnedValue::fixed_bool;
        if (fixed ? !holds_written_value(*owned, item, {}) : !item.as_string()) return false;
    }
    return true;
}

}  // namespace

void remove_provider_section(ConfigDocument& document, const std::optional<std::string>& previous_provider) {
    const Item* providers = document.root().get("model_providers");
    const Item* entry = is_writable_table(providers) ? providers->get(kProviderId) : nullptr;
    if (entry != nullptr && is_our_provider_entry(*entry)) {
        document.remove({"model_providers"}, kProviderId);
        entry = nullptr;
    }
    const Item* catalog = document.root().get("model_catalog_json");
    if (catalog != nullptr) {
        const auto text = catalog->as_string();
        if (text && is_catalog_reference(*text)) document.remove({}, "model_catalog_json");
    }
    // A provider other than ours was chosen by the user, and a provider
    // entry of theirs named like ours is theirs to select: both stay.
    if (read_model_provider(document) != kProviderId || entry != nullptr) return;
    if (previous_provider && !previous_provider->empty()) {
        document.set_value({}, "model_provider", quote(*previous_provider));
    } else {
        document.remove({}, "model_provider");
    }
}

bool is_catalog_reference(std::string_view text) {
    text = text::trim_white_space(text);
    for (char quote_char : {'"', '\''}) {
        while (!text.empty() && text.front() == quote_char) text.remove_prefix(1);
        while (!text.empty() && text.back() == quote_char) text.remove_suffix(1);
    }
    if (text == kCatalogFileName) return true;
    std::string path(text);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    const auto name = file_name(path);
    return name && (equals_ignoring_ascii_case(*name, kCatalogFileName) ||
                    equals_ignoring_ascii_case(*name, kOlderCatalogFileName));
}

Result<ConfigInspection> inspect_config(const CodexHome& home) {
    auto text = read_text_if_exists(home / kConfigTomlName);
    if (!text) return std::move(text).take_error();
    ConfigInspection inspection;
    if (!text.value() || text::is_blank(*text.value())) return inspection;
    auto parsed = ConfigDocument::parse(*text.value());
    if (!parsed) return inspection;
    const ConfigDocument& document = parsed.document();
    inspection.model_provider = read_model_provider(document);
    const Item* catalog = document.root().get("model_catalog_json");
    if (catalog != nullptr) {
        const auto value = catalog->as_string();
        std::error_code error;
        inspection.catalog = value && is_catalog_reference(*value) &&
                             std::filesystem::is_regular_file(home / kCatalogFileName, error);
    }
    return inspection;
}

}  // namespace lumora::codex_config
