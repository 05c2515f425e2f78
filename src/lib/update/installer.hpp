#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace lumora::update {

// Installs a download whose signature has been verified.
// Linux: replaces `install_target` (the executable or AppImage) atomically.
// Windows: saves the installer to a new folder under the temporary folder
// (removing the ones earlier updates left) and starts it in passive mode
// (progress shown, no questions); it replaces and relaunches the
// application itself.
Status install_update(const std::filesystem::path& install_target, std::string_view bytes,
                      std::string_view download_url);

// Whether the installer started by install_update starts the new version
// when it is done (Windows, with /R), so the program must not.
#ifdef _WIN32
inline constexpr bool installer_starts_program = true;
#else
inline constexpr bool installer_starts_program = false;
#endif

// How a Windows installer is started in passive mode: an .msi through
// msiexec, anything else as an NSIS setup program.
struct InstallerCommand {
    std::string program;
    std::vector<std::string> arguments;
};
InstallerCommand installer_command(const std::string& installer_path);

// File name for the saved installer, from the last segment of the download
// URL's path; "lumora-update-setup.exe" when it names no .exe or .msi.
std::string installer_file_name(std::string_view download_url);

// The command line Windows programs split back into these arguments (the
// quoting rules of CommandLineToArgvW).
std::string windows_command_line(const InstallerCommand& command);

// Why this user could not replace `install_target` (no path, a file that
// cannot be found, a folder the user cannot write), or nothing when it can.
// The check offers no update while this gives a reason. On Windows nothing:
// the installer replaces the programs and asks for nothing it cannot do.
std::optional<std::string> install_target_refusal(const std::filesystem::path& install_target);

#ifndef _WIN32

// Writes `bytes` to a temporary file beside `target`, gives it the target's
// permissions, syncs it and renames it over the target (a symbolic link is
// followed to its file). The target may be running and may be read-only:
// only its folder must be writable; without that it fails untouched.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);
#endif

}  // namespace lumora::update
