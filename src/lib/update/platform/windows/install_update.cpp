#include <windows.h>

#include <fstream>
#include <random>
#include <string>

#include "lib/update/installer.hpp"
#include "lib/update/platform/windows/windows_text.hpp"
#include "text/utf16.hpp"

namespace lumora::update {
namespace {

std::string utf8(const std::filesystem::path& path) { return text::from_utf16(path.native()); }

constexpr std::string_view folder_prefix = "lumora-update-";

// The installers earlier updates saved: each ran to its end long ago (the
// program it replaced is this one). One still running cannot be removed
// and is left for the next time.
void remove_saved_installers(const std::filesystem::path& temp) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
        const std::string name = text::from_utf16(entry.path().filename().native());
        if (name.starts_with(folder_prefix) && entry.is_directory(ec) && !entry.is_symlink(ec)) {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }
}

// A folder of our own under the user's temporary folder: a name nobody
// else holds, made by us now, so no one has placed a file in it.
Result<std::filesystem::path> fresh_folder() {
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return fail("找不到临时目录: " + ec.message());
    remove_saved_installers(temp);
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto folder = temp / (std::string(folder_prefix) + std::to_string(random()));
        if (std::filesystem::create_directory(folder, ec)) return folder;
        if (ec) return fail("创建临时目录失败: " + ec.message());
    }
    return fail("创建临时目录失败: " + utf8(temp));
}

Result<std::filesystem::path> save_installer(std::string_view bytes, std::string_view download_url) {
    auto folder = fresh_folder();
    if (!folder) return std::move(folder).take_error();
    const auto file = *folder / installer_file_name(download_url);  // ASCII only
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
        return fail("保存安装程序失败: " + utf8(file));
    }
    return file;
}

}  // namespace

std::optional<std::string> install_target_refusal(const std::filesystem::path&) { return std::nullopt; }

Status install_update(const std::filesystem::path&, std::string_view bytes, std::string_view download_url) {
    auto installer = save_installer(bytes, download_url);
    if (!installer) return std::move(installer).take_error();
    const InstallerCommand command = installer_command(utf8(*installer));
    std::wstring line = text::to_utf16(windows_command_line(command));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // msiexec is found on the search path; an NSIS setup is named by its full path.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        std::error_code ec;
        std::filesystem::remove_all(installer->parent_path(), ec);
        return fail("启动安装程序失败: " + windows_error_text(error));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace lumora::update
