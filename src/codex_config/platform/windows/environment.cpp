#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstring>

#include "codex_config/platform.hpp"

namespace lumora::codex_config::platform {
namespace fs = std::filesystem;

std::optional<fs::path> environment_path(const char* name) {
    std::wstring wide_name(name, name + std::strlen(name));
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return fs::path();  // set and empty
    }
    std::wstring value(size, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length >= size) return std::nullopt;  // removed and set again, longer, between the two calls
    // The units as they are, never through UTF-8: an unpaired surrogate is
    // part of the name Codex opens.
    value.resize(length);
    return fs::path(std::move(value));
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

}  // namespace lumora::codex_config::platform
