/*
 * Gets the running program's path from GetModuleFileNameW, doubling the buffer from MAX_PATH while
 * the result fills it. Returns an empty path on error, or at 32768 characters.
 */
#include "lib/update/current_executable.hpp"

#include <windows.h>

#include <string>

namespace lumora::update {

std::filesystem::path current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A count below the buffer size means the path fit; a truncated path returns the full
        // size.
        if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace lumora::update
