#pragma once

// What the engine needs from the operating system beyond the standard
// library. One implementation per platform under platform/.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codex_config/result.hpp"

namespace lumora::codex_config::platform {

// The user's profile (home) folder, or nothing when the system cannot say.
std::optional<std::filesystem::path> user_profile_dir();

// The value of an environment variable when it is set and valid Unicode.
std::optional<std::string> environment_variable(const char* name);

// Creates a new, empty file beside `target` that only the owner can read or
// write, for a write that is renamed over `target` when complete.
struct TempFile {
    std::filesystem::path path;
    int descriptor = -1;  // POSIX descriptor or a C runtime descriptor on Windows
};
Result<TempFile> create_temp_file_beside(const std::filesystem::path& target);

// Writes all bytes, flushes them to the disk and closes the descriptor.
// The message is the system's description of the failure.
Result<void> write_all_and_close(int descriptor, std::string_view bytes);

// Gives `file` the permissions of `like` (an existing file), or the default
// permissions for a new file (`like` absent). Owner-only files never gain
// group or other access.
Result<void> copy_permissions(const std::filesystem::path& file,
                              const std::optional<std::filesystem::path>& like,
                              bool owner_only);

// Renames `from` over `to`, replacing `to` in one step.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Where a write to `path` must land: the final target of a chain of
// symbolic links, so the links themselves stay links; `path` itself when it
// is no link or its target cannot be found; nothing for a chain that never
// ends.
std::optional<std::filesystem::path> write_target(const std::filesystem::path& path);

// `path` made absolute against the current folder, then replaced by its
// canonical form (links and relative parts resolved) when the system can
// produce one. A Windows result carries no `\\?\` prefix.
std::filesystem::path resolved_path(const std::filesystem::path& path);

}  // namespace lumora::codex_config::platform

namespace lumora::codex_config::platform {

// An exclusive advisory lock on a lock file, released on destruction; the
// same kind of lock Codex takes on "auth.json.lock" while it writes.
class FileLock {
public:
    FileLock() = default;
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    // The lock held before goes with `other`, which releases it.
    FileLock& operator=(FileLock&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    std::intptr_t handle_ = -1;
};

// Waits up to `timeout_ms` for the lock; the message is the system's
// description of why it could not be had.
Result<FileLock> lock_file_exclusive(const std::filesystem::path& lock_path, int timeout_ms);

}  // namespace lumora::codex_config::platform
