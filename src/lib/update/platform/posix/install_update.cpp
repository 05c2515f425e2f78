#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/update/installer.hpp"

namespace lumora::update {
namespace {

std::string system_error(int error) { return std::strerror(error); }

// Removes the temporary file unless it was renamed into place.
struct TempFile {
    std::string path;
    int fd = -1;
    bool keep = false;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& target_path,
                               std::string_view bytes) {
    std::error_code ec;
    // Replace the file a link points to, not the link.
    const std::filesystem::path target = std::filesystem::canonical(target_path, ec);
    if (ec) return fail("找不到要更新的程序 " + target_path.string() + ": " + ec.message());
    const std::filesystem::path folder = target.parent_path();

    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        return fail("读取 " + target.string() + " 失败: " + system_error(errno));
    }

    TempFile temp;
    temp.path = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
    temp.fd = ::mkstemp(temp.path.data());
    if (temp.fd < 0) {
        const int error = errno;
        temp.path.clear();
        return fail("程序所在目录不可写，无法安装更新: " + folder.string() + " (" +
                    system_error(error) + ")");
    }
    if (!write_all(temp.fd, bytes)) {
        return fail("写入更新文件失败: " + system_error(errno));
    }
    if (::fchmod(temp.fd, info.st_mode & 07777) != 0) {
        return fail("设置更新文件权限失败: " + system_error(errno));
    }
    if (::fsync(temp.fd) != 0) return fail("写入更新文件失败: " + system_error(errno));
    ::close(temp.fd);
    temp.fd = -1;

    if (::rename(temp.path.c_str(), target.c_str()) != 0) {
        return fail("替换 " + target.string() + " 失败: " + system_error(errno));
    }
    temp.keep = true;
    // Make the rename itself durable.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Status install_update(const std::filesystem::path& install_target, std::string_view bytes,
                      std::string_view) {
    if (install_target.empty()) return fail("未设置要更新的程序路径");
    return replace_file_atomically(install_target, bytes);
}

}  // namespace lumora::update
