/*
 * Normalises what the page sends before anything is written. The base URL is forced to end in the
 * Codex API path, and the model list is cleaned into CatalogEntry values. to_model_inputs maps
 * entries back to the input shape the install state keeps.
 */
#include "codex_config/catalog_normalization.hpp"

#include <algorithm>
#include <set>

#include "codex_config/codex_paths.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    // Only A–Z are folded, so other bytes pass through unchanged whatever the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// Whitespace-only text counts as absent, so a blank display name falls back to the slug.
std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = text::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

std::string normalize_base_url(std::string_view api_base) {
    std::string base(text::trim_white_space(api_base));
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.ends_with("/api/codex/v1")) return base;
    if (base.ends_with("/api/codex")) return base + "/v1";
    return base + "/api/codex/v1";
}

std::vector<CatalogEntry> normalize_models(const std::vector<CodexCatalogModelInput>& models) {
    std::vector<CatalogEntry> entries;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const CodexCatalogModelInput& model = models[i];
        std::string slug(text::trim_white_space(model.slug));
        // The first model with a given trimmed slug wins; a blank slug or any later repeat is
        // skipped.
        if (slug.empty() || !seen.insert(slug).second) continue;
        CatalogEntry entry;
        entry.display_name = trimmed_non_empty(model.display_name).value_or(slug);
        entry.description = trimmed_non_empty(model.description);
        // A given modality is compared as sent: a padded value is text only.
        entry.multimodal = model.modality ? ascii_lower(*model.modality) == "multimodal"
                                          : ascii_lower(slug).find("vision") != std::string::npos ||
                                                ascii_lower(slug).find("image") != std::string::npos;
        // Without a sort order, the model's index in the input list is used, skipped models
        // included; the third model gets 2.
        entry.sort_order = model.sort_order.value_or(static_cast<std::int32_t>(i));
        entry.slug = std::move(slug);
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) {
        // Used only when the input was empty or every slug was blank or repeated.
        entries.push_back(CatalogEntry{kFallbackModel, kFallbackModel, std::nullopt, 0, false});
    }
    // A stable sort keeps input order among equal sort orders.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CatalogEntry& a, const CatalogEntry& b) { return a.sort_order < b.sort_order; });
    return entries;
}

std::vector<CodexCatalogModelInput> to_model_inputs(const std::vector<CatalogEntry>& entries) {
    std::vector<CodexCatalogModelInput> models;
    models.reserve(entries.size());
    for (const CatalogEntry& entry : entries) {
        models.push_back({entry.slug, entry.display_name, entry.description,
                          std::string(entry.multimodal ? "multimodal" : "text"), entry.sort_order});
    }
    return models;
}

}  // namespace lumora::codex_config
