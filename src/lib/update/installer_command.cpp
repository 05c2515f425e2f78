/*
 * Prepares a Windows installer launch. installer_command runs an .msi through msiexec and anything
 * else directly with NSIS flags. installer_file_name derives a saved file name from the download
 * URL. windows_command_line joins a command into one quoted line.
 */
#include "lib/update/installer.hpp"

#include "lib/windows_command_line/windows_command_line.hpp"

#include <algorithm>
#include <cctype>

namespace lumora::update {
namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    // Case-insensitive for ASCII only, comparing byte by byte, so ".MSI" matches ".msi".
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool is_safe_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.';
}

}  // namespace

InstallerCommand installer_command(const std::string& installer_path) {
    if (ends_with_ignoring_case(installer_path, ".msi")) {
        // /norestart keeps msiexec from restarting the machine when it finishes.
        return {"msiexec.exe", {"/i", installer_path, "/passive", "/norestart"}};
    }
    // NSIS: /P passive, /R relaunch the application when done.
    return {installer_path, {"/P", "/R"}};
}

std::string installer_file_name(std::string_view download_url) {
    // Query and fragment are cut first, so ".../setup.exe?x=1" gives "setup.exe".
    std::string_view path = download_url.substr(0, download_url.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Allows 5 to 128 letters, digits, '-', '_' or '.', with no leading dot and an .exe or .msi
    // ending. "a.exe" passes; "my setup.exe" falls back to the default name.
    const bool usable = name.size() > 4 && name.size() <= 128 &&
                        std::all_of(name.begin(), name.end(), is_safe_name_char) &&
                        name[0] != '.' &&
                        (ends_with_ignoring_case(name, ".exe") || ends_with_ignoring_case(name, ".msi"));
    return usable ? std::string(name) : "lumora-update-setup.exe";
}

std::string windows_command_line(const InstallerCommand& command) {
    return lumora::windows_command_line(command.program, command.arguments);
}

}  // namespace lumora::update
