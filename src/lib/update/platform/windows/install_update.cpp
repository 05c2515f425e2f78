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

// A folder of our own under the user's temporary folder: a name nobody
// else holds, made by us now, so no one has placed a file in it.
Result<std::filesystem::path> fresh_folder() {
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return fail("找不到临时目录: " + ec.message());
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto folder = temp / ("lumora-update-" + std::to_string(random()));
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
    if (!out) return fail("保存安装程序失败: " + utf8(file));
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
        return fail("启动安装程序失败: " + windows_error_text(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace lumora::update
