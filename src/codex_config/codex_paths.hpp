#pragma once

// Names of the entries the engine uses inside the Codex home, and the fixed
// values it writes.

namespace lumora::codex_config {

inline constexpr const char* kConfigTomlName = "config.toml";
inline constexpr const char* kAuthJsonName = "auth.json";
inline constexpr const char* kAuthLockName = "auth.json.lock";  // Codex's own
inline constexpr const char* kStateFileName = "lumora-state.json";
inline constexpr const char* kHomeLockName = "lumora-state.json.lock";
inline constexpr const char* kCatalogFileName = "lumora.models.json";
inline constexpr const char* kOlderCatalogFileName = "lumora-model-catalog.json";
inline constexpr const char* kSkillsDirName = "skills";
inline constexpr const char* kImageSkillDirName = "gpt-image2";

inline constexpr const char* kProviderId = "lumora";
inline constexpr const char* kFallbackModel = "corvane-code";

}  // namespace lumora::codex_config
