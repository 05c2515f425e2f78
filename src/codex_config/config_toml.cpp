#include "codex_config/config_toml.hpp"

#include <system_error>

#include "codex_config/codex_paths.hpp"
#include "codex_config/file_helpers.hpp"
#include "codex_config/text_trim.hpp"
#include "toml_edit/value_text.hpp"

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

// The catalog path as a basic string with backslashes doubled and quotes
// escaped, so a Windows path reads as it is written.
std::string catalog_path_literal(std::string_view path) {
    std::string literal = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"') literal += '\\';
        literal += c;
    }
    literal += '"';
    return literal;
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
    if (!text.value() || is_blank(*text.value())) return std::optional<ConfigDocument>();
    auto document = parse_config_toml(*text.value());
    if (!document) return std::move(document).take_error();
    return std::optional<ConfigDocument>(std::move(document).value());
}

Result<ConfigDocument> parse_config_text(std::string_view text) {
    if (is_blank(text)) return new_config_document();
    return parse_config_toml(text);
}

ConfigDocument new_config_document() { return ConfigDocument(); }

std::optional<std::string> read_model_provider(const ConfigDocument& document) {
    const Item* value = document.root().get("model_provider");
    return value == nullptr ? std::nullopt : value->as_string();
}

void apply_provider_section(ConfigDocument& document, std::string_view base_url, std::string_view api_key,
                            std::string_view catalog_path, const std::vector<CatalogEntry>& entries) {
    document.set_value({}, "model_provider", quote(kProviderId));
    // A path holding control characters has no such literal; the escaped
    // default form stands in.
    if (!document.set_value({}, "model_catalog_json", catalog_path_literal(catalog_path))) {
        document.set_value({}, "model_catalog_json", quote(catalog_path));
    }
    document.set_value({}, "model", quote(entries.empty() ? std::string(kFallbackModel) : entries.front().slug));
    document.set_value({}, "preferred_auth_method", quote("apikey"));
    if (!is_writable_table(document.root().get("model_providers"))) document.set_table({}, "model_providers");
    document.set_table({"model_providers"}, kProviderId,
                       {
                           KeyValue{"name", quote(kProviderId)},
                           KeyValue{"base_url", quote(base_url)},
                           KeyValue{"wire_api", quote("responses")},
                           KeyValue{"experimental_bearer_token", quote(api_key)},
                           KeyValue{"requires_openai_auth", toml_edit::format_bool(false)},
                           KeyValue{"supports_websockets", toml_edit::format_bool(false)},
                       });
}

void enable_skills_feature(ConfigDocument& document) {
    if (!is_writable_table(document.root().get("features"))) document.set_table({}, "features");
    document.set_value({"features"}, "skills", toml_edit::format_bool(true));
}

void remove_provider_section(ConfigDocument& document, const std::optional<std::string>& previous_provider) {
    const Item* providers = document.root().get("model_providers");
    if (is_writable_table(providers) && providers->get(kProviderId) != nullptr) {
        document.remove({"model_providers"}, kProviderId);
    }
    const Item* catalog = document.root().get("model_catalog_json");
    if (catalog != nullptr) {
        const auto text = catalog->as_string();
        if (text && is_catalog_reference(*text)) document.remove({}, "model_catalog_json");
    }
    // A provider other than ours was chosen by the user: it stays.
    if (read_model_provider(document) != kProviderId) return;
    if (previous_provider && !previous_provider->empty()) {
        document.set_value({}, "model_provider", quote(*previous_provider));
    } else {
        document.remove({}, "model_provider");
    }
}

bool is_catalog_reference(std::string_view text) {
    text = trim_unicode_whitespace(text);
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
    if (!text.value() || is_blank(*text.value())) return inspection;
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
