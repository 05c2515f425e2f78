#pragma once

// What the engine needs from the operating system beyond the standard
// library and the file operations of base/file_system.hpp. One
// implementation per platform under platform/.

#include <filesystem>
#include <optional>
#include <string>

namespace lumora::codex_config::platform {

// The user's profile (home) folder, or nothing when the system cannot say.
std::optional<std::filesystem::path> user_profile_dir();

// The value of an environment variable as a path exactly as the system
// holds it, valid Unicode or not: its bytes on POSIX, its UTF-16 units
// (an unpaired surrogate included) on Windows. Nothing when it is unset.
std::optional<std::filesystem::path> environment_path(const char* name);

}  // namespace lumora::codex_config::platform
