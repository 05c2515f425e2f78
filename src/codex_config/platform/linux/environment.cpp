/*
 * Linux lookups from the process environment: a variable's raw bytes as a path, and the user's
 * home folder from $HOME or else from the password entry of the real user id.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "codex_config/platform.hpp"

namespace lumora::codex_config::platform {
namespace fs = std::filesystem;

std::optional<fs::path> environment_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return fs::path(std::string(value));
}

// As Codex finds it: $HOME when set and non-empty, else the password entry.
std::optional<fs::path> user_profile_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home);
    }
    // A limit of -1 means none is set; a 16384-byte buffer is used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_dir == nullptr || *result->pw_dir == '\0') {
        return std::nullopt;
    }
    return fs::path(result->pw_dir);
}

}  // namespace lumora::codex_config::platform
