#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "codex_config/platform.hpp"
#include "text/utf8.hpp"

namespace lumora::codex_config::platform {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace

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

Result<TempFile> create_temp_file_beside(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Built by appending: GCC 12 at -O3 misreads a literal prepended to a
    // temporary string as an overlapping copy (-Wrestrict, GCC bug 105651).
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-XXXXXX";
    std::string pattern = (folder / name).string();
    // mkstemp creates the file 0600, so a secret is never readable by others,
    // not even for a moment.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) return fail(errno_text(errno));
    return TempFile{fs::path(pattern), descriptor};
}

Result<void> write_all_and_close(int descriptor, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(descriptor);
            return fail(errno_text(error));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        return fail(errno_text(error));
    }
    if (::close(descriptor) != 0) return fail(errno_text(errno));
    return {};
}

Result<void> copy_permissions(const fs::path& file, const std::optional<fs::path>& like, bool owner_only) {
    mode_t mode = 0;
    if (like) {
        struct stat info {};
        if (::stat(like->c_str(), &info) != 0) return fail(errno_text(errno));
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (owner_only) mode &= ~static_cast<mode_t>(077);
    if (::chmod(file.c_str(), mode) != 0) return fail(errno_text(errno));
    return {};
}

namespace {

bool in_our_groups(gid_t group) {
    if (group == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    }
    return false;
}

}  // namespace

Result<void> check_owner_kept(const fs::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return fail(errno_text(errno));
    if (::geteuid() == 0) return {};
    // Only root gives a file to another user; a group we are in is ours to give.
    if (info.st_uid != ::geteuid() || !in_our_groups(info.st_gid)) {
        return fail(errno_text(EPERM) + " (owned by user " + std::to_string(info.st_uid) + ", group " +
                    std::to_string(info.st_gid) + ")");
    }
    return {};
}

Result<void> copy_owner(const fs::path& file, const std::optional<fs::path>& like, const fs::path& folder) {
    struct stat wanted {};
    if (like) {
        if (::stat(like->c_str(), &wanted) != 0) return fail(errno_text(errno));
    } else {
        if (::geteuid() != 0) return {};
        if (::stat(folder.c_str(), &wanted) != 0) return {};
    }
    struct stat now {};
    if (::lstat(file.c_str(), &now) != 0) return fail(errno_text(errno));
    if (now.st_uid == wanted.st_uid && now.st_gid == wanted.st_gid) return {};
    if (::lchown(file.c_str(), wanted.st_uid, wanted.st_gid) != 0) return fail(errno_text(errno));
    return {};
}

Result<void> check_folder_writable(const fs::path& folder) {
    if (::access(folder.c_str(), F_OK) != 0) return {};
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return fail(errno_text(errno));
    return {};
}

Result<void> replace_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno_text(errno));
    // Make the rename itself durable.
    const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return {};
}

std::optional<fs::path> write_target(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) return current;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::nullopt;
}

fs::path resolved_path(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::absolute(path, ec);
    if (ec) result = path;
    if (fs::path canonical = fs::canonical(result, ec); !ec) result = std::move(canonical);
    return result;
}

}  // namespace lumora::codex_config::platform

#include <sys/file.h>

#include <chrono>
#include <thread>

namespace lumora::codex_config::platform {

FileLock::~FileLock() {
    if (handle_ < 0) return;
    const int descriptor = static_cast<int>(handle_);
    if (!created_.empty()) {
        // Removed while still held, and only while the name is still this
        // file: a waiter that opened it sees the name gone and opens afresh.
        struct stat held {}, named {};
        if (::fstat(descriptor, &held) == 0 && ::stat(created_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            ::unlink(created_.c_str());
        }
    }
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
    handle_ = -1;
}

namespace {

// Opens the lock file, creating it when missing. A lock file of another
// user (a run as root) can still be locked through a read-only descriptor.
int open_lock_file(const fs::path& lock_path, bool& created) {
    created = false;
    int descriptor = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        created = true;
        return descriptor;
    }
    if (errno != EEXIST) return -1;
    descriptor = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0 && (errno == EACCES || errno == EROFS)) descriptor = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    return descriptor;
}

// Whether the name still leads to the locked file: the previous holder may
// have removed it, or replaced it, just before the lock was granted.
bool still_named(int descriptor, const fs::path& lock_path) {
    struct stat held {}, named {};
    return ::fstat(descriptor, &held) == 0 && ::stat(lock_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

Result<FileLock> lock_file_exclusive(const fs::path& lock_path, int timeout_ms, bool& busy) {
    busy = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        bool created = false;
        const int descriptor = open_lock_file(lock_path, created);
        if (descriptor < 0) {
            const int error = errno;
            // A link to nothing can neither be created nor opened: waiting
            // would not change that.
            struct stat link {};
            if (error == ENOENT && ::lstat(lock_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                return fail("dangling symbolic link");
            }
            // Removed by its holder between the two opens: open afresh.
            if (error == ENOENT && std::chrono::steady_clock::now() < deadline) continue;
            return fail(errno_text(error));
        }
        if (created && ::geteuid() == 0) {
            // A run as root in a user's home: the user's runs can still open it.
            struct stat folder {};
            const fs::path parent = lock_path.parent_path().empty() ? fs::path(".") : lock_path.parent_path();
            if (::stat(parent.c_str(), &folder) == 0 && ::fchown(descriptor, folder.st_uid, folder.st_gid) != 0) {
                // The lock still serves this run; only a killed run would
                // leave it root's.
            }
        }
        for (;;) {
            if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) break;
            const int error = errno;
            if (error == EINTR) continue;
            if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                ::close(descriptor);
                busy = error == EWOULDBLOCK;
                return fail(errno_text(error));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (still_named(descriptor, lock_path)) return FileLock(descriptor, created ? lock_path : fs::path());
        ::close(descriptor);
    }
}

}  // namespace lumora::codex_config::platform
