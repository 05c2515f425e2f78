#pragma once

#include "codex_config/codex_home.hpp"
#include "codex_config/result.hpp"

namespace lumora::codex_config {

// Writes the image skill package skills/gpt-image2 from the built-in files,
// removes what older package versions left, and keeps the user's own files.
Status install_image_skill(const CodexHome& home);

}  // namespace lumora::codex_config
