/*
 * TempDir makes a fresh folder under the system temporary path and removes it with everything in
 * it when it goes; path() is empty if no folder could be made. write_file and read_file move whole
 * files as raw bytes. ScopedEnv sets or unsets one environment variable for its lifetime and then
 * puts back the value it found.
 */
#pragma once

// Test helpers: a private temporary folder removed afterwards, file
// read/write shortcuts, and a scoped environment variable.

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "text/utf16.hpp"
#endif

namespace lumora::testing {

class TempDir {
public:
#ifdef _WIN32
    TempDir() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // Names join the process id and the tick count plus the attempt; CreateDirectoryW fails on
        // an existing name, so up to 100 names are tried and the first one made is kept.
        for (unsigned attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = base / ("lumora-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                           std::to_string(GetTickCount64() + attempt));
            if (CreateDirectoryW(candidate.c_str(), nullptr)) path_ = candidate;
        }
    }
#else
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, so the pattern becomes the folder's
        // path.
        path_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }
#endif
    ~TempDir() {
        std::error_code ec;
        // Read-only folders made by a test must not keep their content alive.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // Missing parent folders are made first; an existing file is overwritten.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32
// Values are UTF-8; the engine reads the UTF-16 environment.
inline void set_environment(const char* name, const std::optional<std::string>& value) {
    SetEnvironmentVariableW(lumora::text::to_utf16(name).c_str(), value ? lumora::text::to_utf16(*value).c_str() : nullptr);
}
#else
inline void set_environment(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}
#endif

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // getenv's text is copied at once; with no old value old_ stays empty and the destructor
        // unsets the variable.
        if (const char* old = std::getenv(name)) old_ = old;
        set_environment(name, value);
    }
    ~ScopedEnv() { set_environment(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name it points to must outlive this object.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace lumora::testing
