#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "lib/update/installer.hpp"

namespace lumora::update {

namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// The file an update would be written over, when this user can replace it.
Result<std::filesystem::path> replaceable_file(const std::filesystem::path& install_target) {
    if (install_target.empty()) return fail("未设置要更新的程序路径");
    std::error_code ec;
    // Replace the file a link points to, not the link.
    std::filesystem::path target = std::filesystem::canonical(install_target, ec);
    if (ec) return fail("找不到要更新的程序 " + install_target.string() + ": " + ec.message());
    const std::filesystem::path folder = target.parent_path();
    // No privilege escalation: a folder the user cannot write (a package
    // manager's /usr/bin) is reported; its updates come from the package manager.
    if (::access(folder.c_str(), W_OK) != 0) {
        return fail("程序所在目录不可写，无法安装更新: " + folder.string() + " (" + std::strerror(errno) + ")");
    }
    return target;
}

Status write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The running program cannot be opened for writing ("Text file busy"), and
// need not be: the new version goes to a file beside it that is renamed over
// it, so the running process keeps the old inode. Only the folder has to be
// writable, which replaceable_file checked; the program's own mode (even a
// read-only 0555) passes to the new file.
Status rename_over(const std::filesystem::path& target, std::string_view bytes) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return fail(errno_text(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");

    // Appended, not "." + text: GCC 12 at -O3 misreads that as an
    // overlapping copy (-Wrestrict, GCC bug 105651).
    std::string name = ".";
    name += target.filename().string();
    name += ".update-XXXXXX";
    std::string pattern = (target.parent_path() / name).string();
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) return fail(errno_text(errno));
    Status written = write_all(descriptor, bytes);
    if (written && ::fchmod(descriptor, info.st_mode & 07777) != 0) written = fail(errno_text(errno));
    if (written && ::fsync(descriptor) != 0) written = fail(errno_text(errno));
    if (::close(descriptor) != 0 && written) written = fail(errno_text(errno));
    if (written && ::rename(pattern.c_str(), target.c_str()) != 0) written = fail(errno_text(errno));
    if (!written) {
        ::unlink(pattern.c_str());
        return written;
    }
    // The rename itself survives a crash once the folder is synced.
    const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

}  // namespace

std::optional<std::string> install_target_refusal(const std::filesystem::path& install_target) {
    auto target = replaceable_file(install_target);
    if (target) return std::nullopt;
    return target.error();
}

Status replace_file_atomically(const std::filesystem::path& target_path, std::string_view bytes) {
    auto target = replaceable_file(target_path);
    if (!target) return std::move(target).take_error();
    if (auto replaced = rename_over(*target, bytes); !replaced) {
        return fail("写入 " + target->string() + " 失败: " + replaced.error());
    }
    return {};
}

Status install_update(const std::filesystem::path& install_target, std::string_view bytes,
                      std::string_view) {
    return replace_file_atomically(install_target, bytes);
}

}  // namespace lumora::update
