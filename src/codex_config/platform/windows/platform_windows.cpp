/*
 * Windows versions of the operations the engine's file writes rely on: reading environment values
 * and the profile folder, writing a file through a temporary sibling and swapping it in, following
 * links, making paths absolute, and an exclusive lock on a lock file. A write goes
 * create_temp_file_beside, then write_all_and_close, then replace_file. The permission and owner
 * steps return success without acting, so access stays with the folder's access list. Paths the
 * system gives back pass through without_verbatim_prefix, so the "\\?\" form never leaks out. A
 * FileLock holds the locking handle; its destructor unlocks and closes it, and tries to delete the
 * file when this run created it.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <cstring>
#include <cwchar>
#include <system_error>

#include "codex_config/platform.hpp"
#include "text/utf16.hpp"

namespace lumora::codex_config::platform {
namespace fs = std::filesystem;

namespace {

std::string system_text(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// "\\?\C:\x" as "C:\x" and "\\?\UNC\server\share" as "\\server\share":
// the forms every program (and GCC's path library) reads.
std::wstring without_verbatim_prefix(std::wstring text) {
    // The prefix is eight characters and substr(7) keeps its last backslash:
    // "\\?\UNC\server\share" gives "\server\share", and one more backslash in front makes
    // "\\server\share".
    if (text.starts_with(L"\\\\?\\UNC\\")) return L"\\" + text.substr(7);
    // Drops the four characters "\\?\", so "\\?\C:\x" becomes "C:\x".
    if (text.starts_with(L"\\\\?\\")) return text.substr(4);
    return text;
}

// The final path of an existing file or folder, links resolved by the
// system itself (GCC 12's library cannot read Windows links).
std::optional<std::wstring> final_path(const fs::path& path) {
    // No access rights are asked for, since only the name is queried; backup semantics let a
    // folder be opened too, and the wide sharing does not block other users of the file.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring text(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, text.data(), static_cast<DWORD>(text.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small, the call returns the size needed with the terminator, so one
    // resize and a second call are enough.
    if (length >= text.size()) {
        text.resize(length);
        length = GetFinalPathNameByHandleW(file, text.data(), static_cast<DWORD>(text.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    // A length that is still too large means the path grew between the two calls; zero means the
    // query failed.
    if (length == 0 || length >= text.size()) return std::nullopt;
    text.resize(length);
    return without_verbatim_prefix(std::move(text));
}

}  // namespace

std::optional<fs::path> environment_path(const char* name) {
    std::wstring wide_name(name, name + std::strlen(name));
    // Cleared first so that a stale error code is never read as "not found".
    SetLastError(ERROR_SUCCESS);
    // With no buffer the call returns the size including the terminator, so zero means unset or
    // empty, and the last error tells which.
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return fs::path();  // set and empty
    }
    std::wstring value(size, L'\0');
    SetLastError(ERROR_SUCCESS);
    // On success the length excludes the terminator, so it is below size.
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
    // The folder text is freed on failure as well, because the call may allocate it even then;
    // freeing a null pointer does nothing.
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder)) || folder == nullptr) {
        CoTaskMemFree(folder);
        return std::nullopt;
    }
    fs::path result(folder);
    CoTaskMemFree(folder);
    return result;
}

Result<TempFile> create_temp_file_beside(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // The name is built from the process id and tick count plus the attempt: target auth.json,
    // process 4242, tick 1000, attempt 2 gives ".auth.json.tmp-4242-1002". Exclusive creation
    // never reuses an existing file, and deny-read-write sharing keeps others out while it is
    // written.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            folder / (L"." + target.filename().wstring() + L".tmp-" +
                      std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64() + attempt));
        int descriptor = -1;
        const errno_t error = _wsopen_s(&descriptor, candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                        _SH_DENYRW, _S_IREAD | _S_IWRITE);
        if (error == 0) return TempFile{candidate, descriptor};
        // Only a name clash leads to another attempt; any other error ends the search at once.
        if (error != EEXIST) return fail(std::generic_category().message(error));
    }
    return fail(std::generic_category().message(EEXIST));
}

Result<void> write_all_and_close(int descriptor, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // _write takes an unsigned count and returns an int, so at most 2^30 bytes are written per
        // call; 3 GiB goes out in three calls. A short write just advances and loops.
        const unsigned chunk = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
        const int written = _write(descriptor, data, chunk);
        if (written < 0) {
            const int error = errno;
            _close(descriptor);
            return fail(std::generic_category().message(error));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Flushed to disk before closing, so the later replace never puts unflushed data under the
    // target's name. The descriptor is closed on every path.
    if (_commit(descriptor) != 0) {
        const int error = errno;
        _close(descriptor);
        return fail(std::generic_category().message(error));
    }
    if (_close(descriptor) != 0) return fail(std::generic_category().message(errno));
    return {};
}

// Windows files inherit the folder's access list; the profile folder is
// already private to its user.
Result<void> copy_permissions(const fs::path&, const std::optional<fs::path>&, bool) { return {}; }

// Windows files take their folder's access list; owners are left to it.
Result<void> check_owner_kept(const fs::path&) { return {}; }
Result<void> copy_owner(const fs::path&, const std::optional<fs::path>&, const fs::path&) { return {}; }
Result<void> check_folder_writable(const fs::path&) { return {}; }

Result<void> replace_file(const fs::path& from, const fs::path& to) {
    // Write-through returns only once the move has reached the disk, which makes the replacement
    // durable.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(system_text(GetLastError()));
    }
    return {};
}

std::optional<fs::path> write_target(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing file or one that is not a reparse point is written in place; a reparse point whose
    // target cannot be resolved is also returned unchanged.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    if (auto target = final_path(path)) return fs::path(*target);
    return path;
}

fs::path resolved_path(const fs::path& path) {
    // GetFullPathNameW, unlike GCC 12's path library, understands "\\?\".
    fs::path result = path;
    // Same two-call pattern as the environment read: the size first, then a length below it on
    // success; otherwise the path stays as given.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size > 0) {
        std::wstring full(size, L'\0');
        const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
        if (length > 0 && length < size) {
            full.resize(length);
            result = fs::path(full);
        }
    }
    // An existing path comes back with links resolved; otherwise the full path is returned without
    // its verbatim prefix.
    if (auto canonical = final_path(result)) return fs::path(*canonical);
    return fs::path(without_verbatim_prefix(result.wstring()));
}

}  // namespace lumora::codex_config::platform

#include <chrono>
#include <thread>

namespace lumora::codex_config::platform {

FileLock::~FileLock() {
    // -1 marks a lock that holds no handle, so the destructor does nothing.
    if (handle_ == -1) return;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole{};
    // Unlocks the same range that was locked: the whole file, offset zero, with both length halves
    // at their maximum.
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    handle_ = -1;
    // No lock file is opened for deletion: this fails while anyone else
    // has it open, so a waiter always locks the file it holds.
    if (!created_.empty()) DeleteFileW(created_.c_str());
}

Result<FileLock> lock_file_exclusive(const fs::path& lock_path, int timeout_ms, bool& busy) {
    busy = false;
    // CREATE_NEW tells whether this run made the file, and only then does FileLock get the path to
    // delete. If the file vanished between the two opens, OPEN_ALWAYS makes it again but created
    // stays false, so this run leaves it in place.
    bool created = true;
    HANDLE file = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        created = false;
        file = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Any other open failure returns at once, with busy still false.
    if (file == INVALID_HANDLE_VALUE) return fail(system_text(GetLastError()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        OVERLAPPED whole{};
        // The fail-immediately flag turns waiting into polling: each try either locks or returns a
        // lock violation, and the loop retries every 20 ms until the deadline.
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
            return FileLock(reinterpret_cast<std::intptr_t>(file), created ? lock_path : fs::path());
        }
        const DWORD error = GetLastError();
        // busy is set only when another holder's lock outlasted the timeout.
        if (error != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(file);
            busy = error == ERROR_LOCK_VIOLATION;
            return fail(system_text(error));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace lumora::codex_config::platform
