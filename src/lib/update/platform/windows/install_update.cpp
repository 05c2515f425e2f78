#include <windows.h>

#include <fstream>
#include <random>
#include <string>

#include "lib/update/installer.hpp"
#include "text/utf16.hpp"

namespace lumora::update {
namespace {

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

Result<std::filesystem::path> save_installer(std::string_view bytes,
                                             std::string_view download_url) {
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return fail("找不到临时目录: " + ec.message());
    std::random_device random;
    const auto folder = temp / ("lumora-update-" + std::to_string(random()));
    if (!std::filesystem::create_directories(folder, ec) || ec) {
        return fail("创建临时目录失败: " + ec.message());
    }
    const auto file = folder / installer_file_name(download_url);  // ASCII only
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return fail("保存安装程序失败: " + utf8(file));
    return file;
}

}  // namespace

Status install_update(const std::filesystem::path&, std::string_view bytes,
                      std::string_view download_url) {
    auto installer = save_installer(bytes, download_url);
    if (!installer) return std::move(installer).take_error();
    const InstallerCommand command = installer_command(utf8(*installer));
    std::wstring line = text::to_utf16(windows_command_line(command));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // msiexec is found on the search path; an NSIS setup is named by its full path.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return fail("启动安装程序失败 (错误 " + std::to_string(GetLastError()) + ")");
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace lumora::update
