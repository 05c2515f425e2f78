#include "codex_config/model_catalog.hpp"

#include <nlohmann/json.hpp>

#include "codex_config/codex_paths.hpp"
#include "codex_config/embedded_resources.hpp"
#include "codex_config/file_helpers.hpp"
#include "codex_config/platform.hpp"

namespace lumora::codex_config {
namespace fs = std::filesystem;

Result<std::string> render_model_catalog(std::string_view template_text, const std::vector<CatalogEntry>& entries) {
    // nlohmann::json keeps object members sorted by key, at every level.
    nlohmann::json model_template;
    try {
        model_template = nlohmann::json::parse(template_text);
    } catch (const nlohmann::json::parse_error& error) {
        return fail(std::string("解析内置 model catalog 模板失败: ") + error.what());
    }
    nlohmann::json models = nlohmann::json::array();
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const CatalogEntry& entry = entries[position];
        nlohmann::json model = model_template;
        if (!model.is_object()) return fail("model catalog 模板根节点必须是 object");
        model["slug"] = entry.slug;
        model["display_name"] = entry.display_name;
        model["description"] = entry.description.value_or("Lumora · " + entry.display_name);
        model["priority"] = position + 1;
        model["visibility"] = "list";
        model["supported_in_api"] = true;
        model["context_window"] = 1048576;
        model["max_context_window"] = 1048576;
        model["effective_context_window_percent"] = 95;
        model["truncation_policy"] = {{"mode", "tokens"}, {"limit", 16384}};
        model["input_modalities"] = entry.multimodal ? nlohmann::json::array({"text", "image"})
                                                     : nlohmann::json::array({"text"});
        for (const char* stray : {"provider", "hidden", "displayName"}) model.erase(stray);
        models.push_back(std::move(model));
    }
    const nlohmann::json catalog = {{"models", std::move(models)}};
    return catalog.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string catalog_path_text(const CodexHome& home) {
    // The resolved path carries no "\\?\" prefix, which Codex would not read.
    return display_path(platform::resolved_path(home / kCatalogFileName));
}

Result<std::string> write_model_catalog(const CodexHome& home, const std::vector<CatalogEntry>& entries) {
    auto text = render_model_catalog(resources::catalog_template, entries);
    if (!text) return text;
    if (auto written = write_text_file(home / kCatalogFileName, *text); !written) return std::move(written).take_error();
    // The older name is only clutter now; a failure to remove it is harmless.
    if (path_exists(home / kOlderCatalogFileName)) {
        std::error_code ignored;
        fs::remove(home / kOlderCatalogFileName, ignored);
    }
    return catalog_path_text(home);
}

}  // namespace lumora::codex_config
