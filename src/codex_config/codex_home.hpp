#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace lumora::codex_config {

// The Codex home exactly as resolved: never made absolute or canonical, so a
// relative CODEX_HOME stays relative.
using CodexHome = std::filesystem::path;

// CODEX_HOME (trimmed) when set, else ".codex" in the user's profile folder,
// found the way Codex itself finds it.
Result<CodexHome> resolve_codex_home();

}  // namespace lumora::codex_config
