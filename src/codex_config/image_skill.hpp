#pragma once

#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "codex_config/codex_home.hpp"

namespace lumora::codex_config {

// Writes the image skill package skills/gpt-image2 from the built-in files,
// removes what older package versions left, and keeps the user's own files.
Status install_image_skill(const CodexHome& home);

// The files install_image_skill writes.
std::vector<std::filesystem::path> image_skill_files(const CodexHome& home);

// Whether skills/gpt-image2 is a folder (not a link) whose SKILL.md is
// byte for byte the one install_image_skill writes: how a folder of ours is
// told from the user's own when no record says.
bool is_our_image_skill(const CodexHome& home);

}  // namespace lumora::codex_config
