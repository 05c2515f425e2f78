#pragma once

// The model catalog "lumora.models.json" that config.toml points Codex at.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "codex_config/catalog_entry.hpp"
#include "codex_config/codex_home.hpp"

namespace lumora::codex_config {

// The catalog text for `entries` built from a template: every object's
// members sorted by key, two-space pretty form, one "\n" at the end.
Result<std::string> render_model_catalog(std::string_view template_text, const std::vector<CatalogEntry>& entries);

// Writes the catalog from the built-in template, removes the catalog of the
// older name, and gives the absolute path text for config.toml.
Result<std::string> write_model_catalog(const CodexHome& home, const std::vector<CatalogEntry>& entries);

// The absolute, canonical where possible, path text of the catalog in
// `home`, without a "\\?\" prefix.
std::string catalog_path_text(const CodexHome& home);

// The model an earlier apply selected, read from its catalog in `home`:
// the slug of the first entry; nothing without a readable catalog.
std::optional<std::string> catalog_selected_model(const CodexHome& home);

// Whether the home holds a catalog file of ours (a regular file under
// either name, not a link): the trace an apply leaves even when its state
// file is lost.
bool holds_our_catalog(const CodexHome& home);

// Whether a `model_catalog_json` value names one of our catalog files, under
// either name, whatever the folder, separators and letter case (Windows
// paths come with either separator and any case).
bool is_catalog_reference(std::string_view text);

}  // namespace lumora::codex_config
