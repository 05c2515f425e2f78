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

// The value of an environment variable when it is set and valid Unicode.
std::optional<std::string> environment_variable(const char* name);
// The value's bytes as the system holds them, valid Unicode or not (POSIX);
// nothing on Windows, whose values are text.
std::optional<std::string> environment_bytes(const char* name);

}  // namespace lumora::codex_config::platform
