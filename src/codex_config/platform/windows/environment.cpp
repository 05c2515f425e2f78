#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstring>

#include "codex_config/platform.hpp"
#include "text/utf16.hpp"

namespace lumora::codex_config::platform {
namespace fs = std::filesystem;

std::optional<std::string> environment_variable(const char* name) {
    std::wstring wide_name(name, name + std::strlen(name));
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length == 0) return std::string();
    // Unpaired surrogates are not valid Unicode: treat the variable as unset.
    return text::from_utf16_strict(std::wstring_view(value).substr(0, length));
}

std::optional<fs::path> user_profile_dir() {
    PWSTR folder = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder)) || folder == nullptr) {
        CoTaskMemFree(folder);
        return std::nullopt;
    }
    fs::path result(folder);
    CoTaskMemFree(folder);
    return result;
}

std::optional<std::string> environment_bytes(const char*) { return std::nullopt; }

}  // namespace lumora::codex_config::platform
