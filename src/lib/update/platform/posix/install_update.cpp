#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "codex_config/file_helpers.hpp"
#include "lib/update/installer.hpp"

namespace lumora::update {

namespace {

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

}  // namespace

std::optional<std::string> install_target_refusal(const std::filesystem::path& install_target) {
    auto target = replaceable_file(install_target);
    if (target) return std::nullopt;
    return target.error();
}

Status replace_file_atomically(const std::filesystem::path& target_path, std::string_view bytes) {
    auto target = replaceable_file(target_path);
    if (!target) return std::move(target).take_error();
    // A temporary file beside the program, flushed and renamed over it with
    // the program's permissions: a crash leaves the old or the new version.
    return codex_config::write_text_file(*target, bytes);
}

Status install_update(const std::filesystem::path& install_target, std::string_view bytes,
                      std::string_view) {
    return replace_file_atomically(install_target, bytes);
}

}  // namespace lumora::update
