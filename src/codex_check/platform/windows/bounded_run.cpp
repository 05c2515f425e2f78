// Windows: Codex runs in a job object that is terminated at the deadline
// and that ends with this process (kill on close), so nothing it starts
// outlives the check.
#include "codex_check/platform.hpp"
#include "codex_check/platform/windows/desktop_app_codex.hpp"

#include <windows.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "lib/windows_command_line/windows_command_line.hpp"
#include "text/utf16.hpp"

namespace lumora::codex_check {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Only the last 16384 bytes of output are kept, trimmed in drain.
constexpr std::size_t kOutputKept = 16 * 1024;

// Owns one HANDLE and closes it once; INVALID_HANDLE_VALUE is stored as null, so every check
// compares with nullptr alone.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (handle_ != nullptr) ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    // For calls that fill a HANDLE out-parameter; any value already held is overwritten without
    // being closed.
    HANDLE* out() { return &handle_; }
    void close() {
        if (handle_ != nullptr) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// The first call returns the size including the terminating null, the second the length without
// it, so resize drops the null; a missing variable gives an empty string.
std::wstring environment_variable(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// This process's environment with `extra` set, as CreateProcessW takes it.
std::wstring environment_block(const Environment& extra) {
    // Drops every inherited entry whose "NAME=" prefix matches a name in extra, ignoring case as
    // Windows variable names do, then appends the extra entries at the end.
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a run of null-terminated strings ended by an empty one; each step moves
        // past one string and its null.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            std::wstring text = entry;
            bool replaced = false;
            for (const auto& [name, value] : extra) {
                const std::wstring wide = text::to_utf16(name) + L"=";
                replaced = replaced || (text.size() >= wide.size() &&
                                        ::CompareStringOrdinal(text.c_str(), int(wide.size()), wide.c_str(),
                                                               int(wide.size()), TRUE) == CSTR_EQUAL);
            }
            if (!replaced) entries.push_back(std::move(text));
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) entries.push_back(text::to_utf16(name + "=" + value));
    std::wstring block;
    // Each entry ends with its own null, and one more null ends the block.
    for (const auto& entry : entries) block += entry + L'\0';
    block += L'\0';
    return block;
}

// extension() includes the dot, and the comparison ignores case, so codex.CMD matches.
bool is_batch_file(const fs::path& program) {
    const std::wstring ext = program.extension().wstring();
    return ::CompareStringOrdinal(ext.c_str(), -1, L".cmd", -1, TRUE) == CSTR_EQUAL ||
           ::CompareStringOrdinal(ext.c_str(), -1, L".bat", -1, TRUE) == CSTR_EQUAL;
}

// The command line: a .cmd (npm's codex.cmd) runs through cmd.exe, the
// whole line quoted once more for its /s; empty for a script line holding
// `%`, which cmd would expand.
std::wstring command_line(const std::vector<std::string>& argv) {
    // argv[0] is the program and the rest its arguments; argv must not be empty.
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    const std::string line = windows_command_line(argv[0], args);
    if (!is_batch_file(text::to_utf16(argv[0]))) return text::to_utf16(line);
    if (line.find('%') != std::string::npos) return {};  // cmd would expand it: not run
    std::wstring shell = environment_variable(L"ComSpec");
    if (shell.empty()) shell = L"cmd.exe";
    // /d skips AutoRun commands and /c runs the line and exits; with /s, cmd strips only the outer
    // quotes added here, leaving the inner line exactly as windows_command_line built it.
    return L"\"" + shell + L"\" /d /s /c \"" + text::to_utf16(line) + L"\"";
}

// Only a regular-file test: Windows has no execute bit, so the PATHEXT extension decides what
// counts.
bool executable_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The first `name` with an extension PATHEXT names, in the PATH's folders.
fs::path find_on_path(const std::wstring& name) {
    std::wstring extensions = environment_variable(L"PATHEXT");
    // Default list when PATHEXT is unset.
    if (extensions.empty()) extensions = L".COM;.EXE;.BAT;.CMD";
    const std::wstring path = environment_variable(L"PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L';', start), path.size());
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        // A folder written in quotes loses them; empty or relative folders are skipped, so the
        // current directory is not searched here.
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
        if (folder.empty() || !fs::path(folder).is_absolute()) continue;
        std::size_t at = 0;
        // Within one folder, extensions are tried in PATHEXT order, so with the default list
        // codex.exe beats codex.cmd; any match in an earlier folder beats later folders.
        while (at <= extensions.size()) {
            const std::size_t cut = std::min(extensions.find(L';', at), extensions.size());
            const std::wstring ext = extensions.substr(at, cut - at);
            at = cut + 1;
            if (ext.empty()) continue;
            const fs::path candidate = fs::path(folder) / (name + ext);
            if (executable_file(candidate)) return candidate;
        }
    }
    return {};
}

// The desktop app's own Codex: the command-line codex.exe inside the
// package the restart starts (OpenAI.Codex), below its top folder, where
// the app itself is Codex.exe.
// Two functions of appmodel.h (Windows 8.1), a header MinGW lacks.
using PackagesByFamily = LONG(WINAPI*)(PCWSTR family, UINT32* count, PWSTR* full_names, UINT32* buffer_length,
                                       WCHAR* buffer);
using PackagePath = LONG(WINAPI*)(PCWSTR full_name, UINT32* length, PWSTR path);

// Looks the export up at run time, so a system without it gives null instead of failing to start;
// the cast through void(*)() turns the FARPROC into the wanted type.
template <typename Function>
Function kernel32_function(const char* name) {
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// Both calls are made twice, first for sizes (signalled by ERROR_INSUFFICIENT_BUFFER), then for
// data; the full names point into buffer, and each package's folder is searched with
// codex_in_package. Empty when the functions, the package or the program are missing.
fs::path desktop_app_codex() {
    const auto packages_by_family = kernel32_function<PackagesByFamily>("GetPackagesByPackageFamily");
    const auto package_path = kernel32_function<PackagePath>("GetPackagePathByFullName");
    if (packages_by_family == nullptr || package_path == nullptr) return {};
    UINT32 count = 0;
    UINT32 buffer_length = 0;
    const wchar_t* family = L"OpenAI.Codex_2p2nqsd0c76g0";
    // A count of zero means no package of this family is installed.
    if (packages_by_family(family, &count, nullptr, &buffer_length, nullptr) != ERROR_INSUFFICIENT_BUFFER ||
        count == 0) {
        return {};
    }
    std::vector<PWSTR> names(count);
    std::wstring buffer(buffer_length, L'\0');
    if (packages_by_family(family, &count, names.data(), &buffer_length, buffer.data()) != ERROR_SUCCESS) {
        return {};
    }
    for (UINT32 i = 0; i < count; ++i) {
        UINT32 length = 0;
        if (package_path(names[i], &length, nullptr) != ERROR_INSUFFICIENT_BUFFER) continue;
        std::wstring folder(length, L'\0');
        if (package_path(names[i], &length, folder.data()) != ERROR_SUCCESS) continue;
        // The reported length counts the null; cutting at the first null leaves just the path.
        folder.resize(std::wcslen(folder.c_str()));
        if (auto found = codex_in_package(folder); !found.empty()) return found;
    }
    return {};
}

}  // namespace

// depth() is 0 for entries directly in the package folder, where the app's own Codex.exe would
// also match the name, so those are skipped. Folders at depth 4 are not entered, so the deepest
// name tested is at depth 4. Folders it may not read are skipped, and any iteration error ends the
// walk with an empty path.
fs::path codex_in_package(const fs::path& package) {
    std::error_code ec;
    constexpr int kDepth = 4;
    fs::recursive_directory_iterator it(package, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() >= kDepth) it.disable_recursion_pending();
        const std::wstring name = it->path().filename().wstring();
        if (it.depth() > 0 && ::CompareStringOrdinal(name.c_str(), -1, L"codex.exe", -1, TRUE) == CSTR_EQUAL &&
            it->is_regular_file(ec)) {
            return it->path();
        }
    }
    return {};
}

// exit_code is set only when ended_by_us is false and the exit code could be read; any setup
// failure returns with started false.
RunOutcome run_bounded(const std::vector<std::string>& argv, const Environment& extra_env, const fs::path& cwd,
                       Clock::time_point deadline, const std::function<bool()>& enough) {
    RunOutcome outcome;
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    // job is closed on every return, and kill on close then ends anything already assigned to it.
    if (job.get() == nullptr) return outcome;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        return outcome;
    }

    // Inheritable so the child can receive the write end and NUL; the read end is made
    // non-inheritable right after.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end;
    Handle write_end;
    if (!::CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) return outcome;
    ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    // NUL as stdin gives the child an immediate end of input.
    Handle null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                 0, nullptr));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_in.get();
    startup.StartupInfo.hStdOutput = write_end.get();
    startup.StartupInfo.hStdError = write_end.get();
    // Only these handles are inherited, not whatever else is inheritable.
    HANDLE inherited[] = {null_in.get(), write_end.get()};
    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list(list_size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    // One attribute, the handle list, naming exactly the two handles above.
    if (!::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &list_size) ||
        !::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     sizeof inherited, nullptr, nullptr)) {
        return outcome;
    }

    // Empty means a batch line holding '%', so nothing runs and started stays false; it is a
    // mutable wstring because CreateProcessW may write into the command line buffer.
    std::wstring line = command_line(argv);
    if (line.empty()) return outcome;
    std::wstring environment = environment_block(extra_env);
    const std::wstring folder = cwd.wstring();
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so nothing it starts escapes.
    const BOOL created = ::CreateProcessW(
        nullptr, line.data(), nullptr, nullptr, TRUE,
        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, environment.data(),
        folder.c_str(), &startup.StartupInfo, &process);
    ::DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!created) return outcome;
    // From here the process and thread handles close themselves on every return.
    Handle process_handle(process.hProcess);
    Handle thread(process.hThread);
    // If the process cannot join the job, it is terminated while still suspended, before its first
    // thread has run.
    if (!::AssignProcessToJobObject(job.get(), process_handle.get())) {
        ::TerminateProcess(process_handle.get(), 1);
        return outcome;
    }
    ::ResumeThread(thread.get());
    outcome.started = true;
    write_end.close();  // the pipe ends when the last writer in the job goes

    // Reads only what PeekNamedPipe reports available, so ReadFile does not block the loop; a
    // failed or empty read stops this drain, as when the pipe is broken after the last writer
    // exits.
    auto drain = [&] {
        DWORD available = 0;
        while (::PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[4096];
            DWORD n = 0;
            if (!::ReadFile(read_end.get(), buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) || n == 0) {
                return;
            }
            outcome.output.append(buffer, n);
            if (outcome.output.size() > kOutputKept) outcome.output.erase(0, outcome.output.size() - kOutputKept);
        }
    };
    while (true) {
        drain();
        // The 50 ms wait on the process paces the loop; after exit, one more drain collects output
        // written just before it.
        if (::WaitForSingleObject(process_handle.get(), 50) == WAIT_OBJECT_0) {
            drain();
            break;
        }
        // Nothing is terminated here; the single TerminateJobObject below ends the job in both
        // cases.
        if (Clock::now() >= deadline || enough()) {
            outcome.ended_by_us = true;
            break;
        }
    }
    // Everything in the job ends: what the program left behind, or all of it
    // at the deadline.
    ::TerminateJobObject(job.get(), 1);
    ::WaitForSingleObject(process_handle.get(), 5000);
    DWORD code = 0;
    // After a stop of ours the code would be the job's 1, so exit_code is left unset.
    if (!outcome.ended_by_us && ::GetExitCodeProcess(process_handle.get(), &code)) outcome.exit_code = int(code);
    return outcome;
}

// PATH is searched first, so a codex found there is used before the desktop app's package is
// looked at.
fs::path find_codex() {
    if (auto found = find_on_path(L"codex"); !found.empty()) return found;
    return desktop_app_codex();
}

const char* const kNoCodexMessage = "未找到 Codex（PATH 中没有 codex，也没有 Codex 桌面应用），未检查";

// Falls back to the temp directory when LOCALAPPDATA is unset, then tries up to 16 random names;
// create_directory returns false for a name that exists, so an existing folder is never returned.
// Empty after 16 failures.
fs::path make_private_folder(const std::string& prefix) {
    // Under %LOCALAPPDATA%, whose inherited rights are the user's own.
    const std::wstring local = environment_variable(L"LOCALAPPDATA");
    std::error_code ec;
    const fs::path parent = (local.empty() ? fs::temp_directory_path(ec) : fs::path(local)) / "lumora";
    fs::create_directories(parent, ec);
    remove_abandoned(parent, prefix);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path folder = parent / (prefix + std::to_string(random()));
        if (fs::create_directory(folder, ec)) return folder;
    }
    return {};
}

}  // namespace lumora::codex_check
