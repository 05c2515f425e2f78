#include "codex_config/model_catalog.hpp"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_helpers.hpp"
#include "base/file_system.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/embedded_resources.hpp"
#include "codex_config/platform.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {
namespace fs = std::filesystem;

namespace {

using nlohmann::json;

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

std::string dump(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

// One member of an entry as the pretty writer puts it inside the catalog,
// three levels deep. JSON text holds no raw line break inside a string, so
// indenting after every line break is exact.
std::string member_text(const std::string& key, const json& value) {
    constexpr std::string_view kIndent = "      ";
    std::string text = std::string(kIndent) + dump(json(key)) + ": ";
    const std::string rendered = dump(value);
    text.reserve(text.size() + rendered.size());
    for (char c : rendered) {
        text += c;
        if (c == '\n') text += kIndent;
    }
    return text;
}

// The members each entry sets over the template's.
std::map<std::string, json> entry_members(const CatalogEntry& entry, std::size_t position) {
    return {
        {"slug", entry.slug},
        {"display_name", entry.display_name},
        {"description", entry.description.value_or("Lumora · " + entry.display_name)},
        {"priority", position + 1},
        {"visibility", "list"},
        {"supported_in_api", true},
        {"context_window", 1048576},
        {"max_context_window", 1048576},
        {"effective_context_window_percent", 95},
        {"truncation_policy", {{"mode", "tokens"}, {"limit", 16384}}},
        {"input_modalities", entry.multimodal ? json::array({"text", "image"}) : json::array({"text"})},
    };
}

}  // namespace

Result<std::string> render_model_catalog(std::string_view template_text, const std::vector<CatalogEntry>& entries) {
    json model_template;
    try {
        model_template = json::parse(template_text);
    } catch (const json::parse_error& error) {
        return fail(std::string("解析内置 model catalog 模板失败: ") + error.what());
    }
    if (!model_template.is_object()) return fail("model catalog 模板根节点必须是 object");
    if (entries.empty()) return std::string("{\n  \"models\": []\n}\n");
    // The template is large and the same for every entry: its members are
    // rendered once, and each entry only renders what it sets. Members come
    // out in ascending byte order of their keys, as the JSON writer orders them.
    std::map<std::string, std::string> shared;
    for (const auto& [key, value] : model_template.items()) shared.emplace(key, member_text(key, value));
    for (const char* stray : {"provider", "hidden", "displayName"}) shared.erase(stray);

    // The catalog runs to megabytes: room for all of it at once, not a
    // copy at every doubling.
    std::size_t shared_size = 0;
    for (const auto& [key, text] : shared) shared_size += text.size() + 2;
    std::string out;
    out.reserve((shared_size + 2048) * entries.size() + 64);
    out += "{\n  \"models\": [\n";
    for (std::size_t position = 0; position < entries.size(); ++position) {
        std::map<std::string, std::string> own;
        for (const auto& [key, value] : entry_members(entries[position], position)) own.emplace(key, member_text(key, value));
        out += "    {\n";
        auto a = shared.begin();
        auto b = own.begin();
        bool first = true;
        while (a != shared.end() || b != own.end()) {
            const std::string* text = nullptr;
            if (b == own.end() || (a != shared.end() && a->first < b->first)) {
                text = &(a++)->second;
            } else {
                if (a != shared.end() && a->first == b->first) ++a;
                text = &(b++)->second;
            }
            if (!first) out += ",\n";
            out += *text;
            first = false;
        }
        out += position + 1 < entries.size() ? "\n    },\n" : "\n    }\n";
    }
    out += "  ]\n}\n";
    return out;
}

std::string catalog_path_text(const CodexHome& home) {
    // The resolved path carries no "\\?\" prefix, which Codex would not read.
    return base::display_path(base::platform::resolved_path(home / kCatalogFileName));
}

Result<std::string> write_model_catalog(const CodexHome& home, const std::vector<CatalogEntry>& entries) {
    auto text = render_model_catalog(resources::catalog_template, entries);
    if (!text) return text;
    if (auto written = base::write_text_file(home / kCatalogFileName, *text); !written) return std::move(written).take_error();
    // The older name is only clutter now; a failure to remove it is harmless.
    if (base::path_exists(home / kOlderCatalogFileName)) {
        std::error_code ignored;
        fs::remove(home / kOlderCatalogFileName, ignored);
    }
    return catalog_path_text(home);
}

std::optional<std::string> catalog_selected_model(const CodexHome& home) {
    auto text = base::read_text_if_exists(home / kCatalogFileName);
    if (!text || !text->has_value()) return std::nullopt;
    const nlohmann::json catalog = nlohmann::json::parse(**text, nullptr, false);
    if (!catalog.is_object() || !catalog.contains("models") || !catalog["models"].is_array() || catalog["models"].empty()) {
        return std::nullopt;
    }
    const nlohmann::json& first = catalog["models"].front();
    if (!first.is_object() || !first.contains("slug") || !first["slug"].is_string()) return std::nullopt;
    return first["slug"].get<std::string>();
}

bool holds_our_catalog(const CodexHome& home) {
    for (const char* name : {kCatalogFileName, kOlderCatalogFileName}) {
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(home / name, ec)) && !ec) return true;
    }
    return false;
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

}  // namespace lumora::codex_config
