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

// Selects the "lumora" provider: the four top-level keys, then
// `model_providers.lumora` with its six keys, replacing an old one whole.
void apply_provider_section(ConfigDocument& document, std::string_view base_url, std::string_view api_key,
                            std::string_view catalog_path, const std::vector<CatalogEntry>& entries);

// `skills = true` in `[features]`.
void enable_skills_feature(ConfigDocument& document);

// Undoes apply_provider_section: drops `model_providers.lumora` and our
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
