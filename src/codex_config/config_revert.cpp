#include "codex_config/config_revert.hpp"

#include <algorithm>

#include "codex_config/auth_json.hpp"
#include "codex_config/config_toml.hpp"
#include "codex_config/model_catalog.hpp"
#include "text/white_space.hpp"

namespace lumora::codex_config {

std::string without_catalog_reference(const std::string& text) {
    auto document = parse_config_text(text);
    if (!document) return text;
    const auto* catalog = document->root().get(kCatalogKey);
    const auto value = catalog ? catalog->as_string() : std::nullopt;
    if (!value || !is_catalog_reference(*value) || !document->remove({}, kCatalogKey)) return text;
    return render_config(*document);
}

std::optional<std::string> users_config_backup(const InstallState& state) {
    if (!state.config_backup) return std::nullopt;
    auto document = parse_config_text(*state.config_backup);
    if (!document) return state.config_backup;
    const auto written = values_written(state);
    if (!holds_applied_endpoint(*document, written)) return state.config_backup;
    std::string cleaned = without_applied_values(*state.config_backup, written);
    if (text::is_blank(cleaned)) return std::nullopt;
    return cleaned;
}

namespace {

// A provider entry of an older build names what its state records: the
// endpoint it wrote, or the key of its last run. A relay the user set up by
// hand holds the same keys with their own endpoint and token, and stays
// theirs.
std::vector<AppliedValues> with_recorded_entries(const ConfigDocument& document, std::vector<AppliedValues> found,
                                                 const std::vector<AppliedValues>& recorded) {
    for (AppliedValues& entry : with_values_found(document, {})) {
        const bool names_a_record = std::any_of(recorded.begin(), recorded.end(), [&](const AppliedValues& r) {
            return (!entry.base_url.empty() && entry.base_url == r.base_url) ||
                   (!entry.api_key.empty() && entry.api_key == r.api_key);
        });
        if (names_a_record && std::find(found.begin(), found.end(), entry) == found.end()) found.push_back(std::move(entry));
    }
    return found;
}

}  // namespace

void settle_older_build_state(const CodexHome& home, InstallState& state, const std::optional<ConfigDocument>& current) {
    if (!state.older_build) return;
    const std::vector<AppliedValues> recorded = values_written(state);
    std::vector<AppliedValues> found = recorded;
    if (current) found = with_recorded_entries(*current, found, recorded);
    if (state.config_backup) {
        if (auto backup = parse_config_text(*state.config_backup)) found = with_recorded_entries(*backup, found, recorded);
    }
    if (auto model = catalog_selected_model(home)) found.push_back({"", "", *model});
    if (state.auth_backup) {
        if (auto key = key_written_by_us(*state.auth_backup)) found.push_back({*key, "", ""});
    }
    for (const AppliedValues& values : found) remember_applied_values(state, values);
    state.config_backup = users_config_backup(state);
    if (state.auth_backup) {
        const auto written = values_written(state);
        state.auth_backup = without_applied_members(*state.auth_backup, written);
    }
    state.older_build = false;
}

namespace {

// A file of the user's without a final line break got one where apply
// appended its tables; once they are gone and the file again ends with the
// user's last line, that line break goes too.
std::string without_added_final_line_break(const std::string& text, const std::string& backup) {
    if (backup.empty() || backup.back() == '\n' || !text.ends_with('\n')) return text;
    const std::size_t line_start = backup.find_last_of('\n');
    const std::string last_line = backup.substr(line_start == std::string::npos ? 0 : line_start + 1);
    const std::string ending = text.ends_with("\r\n") ? "\r\n" : "\n";
    if (!text.ends_with(last_line + ending)) return text;
    return text.substr(0, text.size() - ending.size());
}

}  // namespace

Result<std::optional<std::string>> reverted_config(const CodexHome& home, const std::string& current,
                                                   const InstallState& state) {
    const std::optional<std::string> backup = users_config_backup(state);
    auto document = parse_config_toml(current);
    if (!document) {
        // A file that no longer parses cannot be merged: the backup wins.
        if (backup) return std::optional<std::string>(without_catalog_reference(*backup));
        return std::move(document).take_error();
    }
    ConfigDocument before;
    if (backup) {
        auto parsed = parse_config_text(*backup);
        if (!parsed) return std::optional<std::string>(*backup);  // nothing to merge with: the user's text wins
        before = std::move(*parsed);
    }
    const std::vector<AppliedValues> written = values_written(state);
    // Nothing but our values (the file was blank or missing before this
    // apply wrote it): the backup wins, as over a blank file.
    if (backup && text::is_blank(without_applied_values(current, written))) {
        return std::optional<std::string>(without_catalog_reference(*backup));
    }
    if (auto reverted = revert_owned_keys(*document, before, written); !reverted) return std::move(reverted).take_error();
    const std::string& text = render_config(*document);

    if (backup) {
        // The same undo run on what the last apply made of the backup: when
        // both agree, nobody changed anything but our values since.
        ConfigDocument reference = before;
        const bool comparable = apply_owned_keys(reference, last_applied_values(state), catalog_path_text(home)).ok() &&
                                revert_owned_keys(reference, before, written).ok();
        if (comparable && render_config(reference) == text) {
            return std::optional<std::string>(without_catalog_reference(*backup));
        }
        return std::optional<std::string>(without_added_final_line_break(text, *backup));
    }
    if (text::is_blank(text)) return std::optional<std::string>();
    return std::optional<std::string>(text);
}

}  // namespace lumora::codex_config
