#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "codex_config/codex_home.hpp"
#include "codex_config/install_state.hpp"

namespace lumora::codex_config {

// Whether Codex is configured for the service, as the configuration
// commands report it.
struct CodexConfigStatus {
    bool applied = false;
    std::string codex_home;
    std::optional<std::string> base_url;
    bool has_backup = false;
    std::optional<std::string> model_provider;
    std::size_t model_count = 0;

    bool operator==(const CodexConfigStatus&) const = default;
};

// Keys in the order applied, codexHome, baseUrl, hasBackup, modelProvider,
// modelCount; absent values as null.
nlohmann::ordered_json to_json(const CodexConfigStatus& status);

// The status of `home` given the install state found there, if any.
Result<CodexConfigStatus> build_config_status(const CodexHome& home, const std::optional<InstallState>& state);

}  // namespace lumora::codex_config
