/*
 * Builds the status the configuration commands report and renders it as JSON. codex_config_status
 * resolves the home, loads the install state, and hands both to build_config_status. That function
 * reads config.toml through inspect_config and combines what it finds with the state. to_json then
 * turns the result into an ordered JSON object.
 */
#include "codex_config/config_status.hpp"

#include "base/file_helpers.hpp"
#include "codex_config/codex_paths.hpp"
#include "codex_config/config_operations.hpp"
#include "codex_config/config_toml.hpp"

namespace lumora::codex_config {

nlohmann::ordered_json to_json(const CodexConfigStatus& status) {
    nlohmann::ordered_json json;
    json["applied"] = status.applied;
    json["codexHome"] = status.codex_home;
    json["baseUrl"] = status.base_url ? nlohmann::ordered_json(*status.base_url) : nlohmann::ordered_json(nullptr);
    json["hasBackup"] = status.has_backup;
    json["modelProvider"] =
        status.model_provider ? nlohmann::ordered_json(*status.model_provider) : nlohmann::ordered_json(nullptr);
    json["modelCount"] = status.model_count;
    return json;
}

Result<CodexConfigStatus> build_config_status(const CodexHome& home, const std::optional<InstallState>& state) {
    auto inspection = inspect_config(home);
    if (!inspection) return std::move(inspection).take_error();
    CodexConfigStatus status;
    status.model_provider = inspection->model_provider;
    // All four must hold: a state that says applied, a model_provider of ours, and a catalog
    // reference whose file exists. With a state but model_provider changed by hand, the status
    // shows has_backup true and applied false.
    status.applied = state && state->applied && status.model_provider == kProviderId && inspection->catalog;
    status.codex_home = base::display_path(home);
    status.base_url = state ? std::optional<std::string>(state->base_url) : std::nullopt;
    // This follows only whether a state was found, not whether that state holds any backup text.
    status.has_backup = state.has_value();
    status.model_count = state ? state->models.size() : 0;
    return status;
}

Result<CodexConfigStatus> codex_config_status() {
    auto home = resolve_codex_home();
    if (!home) return std::move(home).take_error();
    auto state = load_install_state(*home);
    // Only a failed load is an error. With no state found, the empty optional passes through and
    // the status reports applied false, base_url null and model_count 0.
    if (!state) return std::move(state).take_error();
    return build_config_status(*home, *state);
}

}  // namespace lumora::codex_config
