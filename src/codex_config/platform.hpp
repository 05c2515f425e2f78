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

// The value of an environment variable as a path exactly as the system
// holds it, valid Unicode or not: its bytes on POSIX, its UTF-16 units
// (an unpaired surrogate included) on Windows. Nothing when it is unset.
std::optional<std::filesystem::path> environment_path(const char* name);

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

// Whether a file replacing `target` can be given its owner and group: the
// message (the system's description) when it cannot, as for a file of
// another user.
Result<void> check_owner_kept(const std::filesystem::path& target);

// Gives `file` the owner and group of `like` (an existing file); for a new
// file (`like` absent), those of `folder` when we run as root, so a run as
// root in a user's home leaves files the user can read and change.
Result<void> copy_owner(const std::filesystem::path& file, const std::optional<std::filesystem::path>& like,
                        const std::filesystem::path& folder);

// Whether a file can be created and renamed in `folder`; a folder not there
// yet passes (it is created on the way).
Result<void> check_folder_writable(const std::filesystem::path& folder);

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
// same kind of lock Codex takes on "auth.json.lock" while it writes. A lock
// file this lock created goes again with it, so none is left behind; one
// that was there before (Codex's) stays.
class FileLock {
public:
    FileLock() = default;
    FileLock(std::intptr_t handle, std::filesystem::path created)
        : handle_(handle), created_(std::move(created)) {}
    FileLock(FileLock&& other) noexcept : handle_(other.handle_), created_(std::move(other.created_)) {
        other.handle_ = -1;
        other.created_.clear();
    }
    // The lock held before goes with `other`, which releases it.
    FileLock& operator=(FileLock&& other) noexcept {
        std::swap(handle_, other.handle_);
        std::swap(created_, other.created_);
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // The lock file is this system's own: it goes on release even when an
    // earlier, killed holder left it.
    void remove_on_release(const std::filesystem::path& lock_path) { created_ = lock_path; }

private:
    std::intptr_t handle_ = -1;
    std::filesystem::path created_;  // removed on release; empty to keep the file
};

// Waits up to `timeout_ms` while another holder has the lock. The message
// is the system's description of the failure; `busy` tells a wait that ran
// out apart from a lock file that cannot be created or opened.
Result<FileLock> lock_file_exclusive(const std::filesystem::path& lock_path, int timeout_ms, bool& busy);

}  // namespace lumora::codex_config::platform
