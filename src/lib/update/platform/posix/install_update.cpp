#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "codex_config/file_helpers.hpp"
#include "lib/update/installer.hpp"

namespace lumora::update {

Status replace_file_atomically(const std::filesystem::path& target_path, std::string_view bytes) {
    std::error_code ec;
    // Replace the file a link points to, not the link.
    const std::filesystem::path target = std::filesystem::canonical(target_path, ec);
    if (ec) return fail("找不到要更新的程序 " + target_path.string() + ": " + ec.message());
    const std::filesystem::path folder = target.parent_path();
    // No privilege escalation: a folder the user cannot write is reported.
    if (::access(folder.c_str(), W_OK) != 0) {
        return fail("程序所在目录不可写，无法安装更新: " + folder.string() + " (" + std::strerror(errno) + ")");
    }
    // A temporary file beside the program, flushed and renamed over it with
    // the program's permissions: a crash leaves the old or the new version.
    return codex_config::write_text_file(target, bytes);
}

Status install_update(const std::filesystem::path& install_target, std::string_view bytes,
                      std::string_view) {
    if (install_target.empty()) return fail("未设置要更新的程序路径");
    return replace_file_atomically(install_target, bytes);
}

}  // namespace lumora::update
