/*
 * Runs system tools and starts programs for the restart logic on Windows. System tools are
 * addressed by full path in the system folder. Other programs are looked up on PATH's absolute
 * entries, and command scripts go through cmd. Each child is created by spawn, which either hands
 * it exactly three stream handles or gives it none and a new console. run drains both output pipes
 * before it waits for the exit code.
 */
#include "lib/restart/platform/windows/windows_tool_runner.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "lib/windows_command_line/windows_command_line.hpp"
#include "text/utf16.hpp"

namespace lumora::restart {

namespace {

// Owns one kernel handle and closes it once. A move leaves the source empty, and move-assignment
// first closes the handle it held.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }

    HANDLE get() const { return handle_; }
    // CreateFileW fails with INVALID_HANDLE_VALUE while other calls fail with null, so both count
    // as empty.
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When FormatMessageW fails, buffer stays null and length is 0, so the text holds only the
    // number.
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return text::from_utf16(text) + " (os error " + std::to_string(code) + ")";
}

Error last_error() { return fail(system_error_text(GetLastError())); }

// Taskkill and the others come from the system folder only: a program of
// the same name in the working folder or early on the search path must not
// stand in for them.
std::wstring system_tool(const std::string& program) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    std::wstring path(folder, length);
    // PowerShell lives in its own subfolder. Any other name, such as taskkill, becomes <system
    // folder>\taskkill.exe.
    if (program == "powershell") return path + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
    return path + L"\\" + text::to_utf16(program) + L".exe";
}

// The program in the first folder of the search path that has it, as a
// program (".exe") or a command script (".cmd", ".bat"), in the order
// Windows tries them. Relative entries are skipped: they would mean the
// working folder.
std::optional<std::wstring> on_search_path(const std::string& program) {
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring search_path(size, L'\0');
    // The first call's size counts the terminator, but the second returns the length without it,
    // so the resize drops the terminator.
    search_path.resize(GetEnvironmentVariableW(L"PATH", search_path.data(), size));
    const std::wstring name = text::to_utf16(program);
    std::size_t start = 0;
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(L';', start);
        if (end == std::wstring::npos) end = search_path.size();
        std::wstring folder = search_path.substr(start, end - start);
        start = end + 1;
        // Quotes around an entry, as in "D:\My Bin", are removed before the entry is tested.
        folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
        const bool absolute = (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
                              folder.rfind(L"\\\\", 0) == 0;
        if (!absolute) continue;
        if (folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
        // Each folder is tried with all three extensions before the next folder. So a .cmd early
        // on PATH wins over a .exe later on.
        for (const wchar_t* extension : {L".exe", L".cmd", L".bat"}) {
            const std::wstring candidate = folder + name + extension;
            const DWORD attributes = GetFileAttributesW(candidate.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return candidate;
        }
    }
    return std::nullopt;
}

bool is_script(const std::wstring& path) {
    // The last four characters are compared case-insensitively, so X.CMD and x.Bat are both
    // scripts.
    const std::wstring extension = path.size() >= 4 ? path.substr(path.size() - 4) : L"";
    return _wcsicmp(extension.c_str(), L".cmd") == 0 || _wcsicmp(extension.c_str(), L".bat") == 0;
}

// The subsystem field of a program's PE header: windowed (GUI) programs
// are desktop applications, console programs are not.
ProgramKind executable_kind(const std::wstring& path) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
    // A file that cannot be opened or read as a PE image is treated as a console program.
    if (!file.valid()) return ProgramKind::console;
    auto read_at = [&](LONG offset, void* buffer, DWORD size) {
        DWORD got = 0;
        // Each read seeks from the start and must deliver every byte asked for; a short read
        // counts as failure.
        return SetFilePointer(file.get(), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               ReadFile(file.get(), buffer, size, &got, nullptr) && got == size;
    };
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    WORD subsystem = 0;
    // Subsystem lies at the same offset in 32- and 64-bit optional headers.
    const LONG subsystem_offset = offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem);
    // The DOS header gives e_lfanew, where the PE signature must stand, and the file header
    // follows it. Its SizeOfOptionalHeader must reach past Subsystem before that word is read.
    if (!read_at(0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
        !read_at(dos.e_lfanew, &signature, sizeof signature) || signature != IMAGE_NT_SIGNATURE ||
        !read_at(dos.e_lfanew + 4, &header, sizeof header) ||
        header.SizeOfOptionalHeader < subsystem_offset + sizeof subsystem ||
        !read_at(dos.e_lfanew + 4 + static_cast<LONG>(sizeof header) + subsystem_offset, &subsystem,
                 sizeof subsystem)) {
        return ProgramKind::console;
    }
    return subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI ? ProgramKind::windowed : ProgramKind::console;
}

std::wstring command_line_of(const std::wstring& application, const std::vector<std::string>& args) {
    // The path and arguments travel as UTF-8 through windows_command_line and are then widened
    // again.
    return text::to_utf16(windows_command_line(text::from_utf16(application), args));
}

// cmd /S /C strips the outer quotes and runs the rest as typed; quoted, the
// script's path may hold spaces, "&" or "^". A "%" would still be expanded,
// so such a path is not run.
Result<std::wstring> script_command_line(const std::wstring& script) {
    if (script.find(L'%') != std::wstring::npos) return fail(system_error_text(ERROR_BAD_PATHNAME));
    // For C:\a b\x.cmd this gives cmd.exe /D /S /C ""C:\a b\x.cmd"". The /D flag skips cmd's
    // AutoRun commands.
    return L"cmd.exe /D /S /C \"\"" + script + L"\"\"";
}

Result<Handle> open_null_device() {
    // The device is inheritable so that it can be one of the child's stream handles. spawn's
    // handle list keeps other inheritable handles from passing.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              OPEN_EXISTING, 0, nullptr));
    if (!device.valid()) return last_error();
    return device;
}

// Creates the process. With `streams` (input, output, error) the child gets
// exactly those handles and inherits nothing else; without, it inherits
// nothing and uses the console it is given.
Result<Handle> spawn(const std::wstring& application, std::wstring command_line, DWORD flags,
                     const std::vector<HANDLE>& streams) {
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof(info.StartupInfo);
    std::unique_ptr<char[]> attribute_memory;
    std::vector<HANDLE> inherited;
    BOOL inherit = FALSE;
    if (!streams.empty()) {
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = streams[0];
        info.StartupInfo.hStdOutput = streams[1];
        info.StartupInfo.hStdError = streams[2];
        for (HANDLE stream : streams) {
            // Callers may pass one handle for all three streams, as run_quietly does, so each
            // handle enters the list only once.
            if (std::find(inherited.begin(), inherited.end(), stream) == inherited.end()) inherited.push_back(stream);
        }
        SIZE_T size = 0;
        // This first call only reports the size needed for a list with one attribute.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attribute_memory = std::make_unique<char[]>(size);
        info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.get());
        if (!InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &size)) return last_error();
        if (!UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                       inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            Error error = last_error();
            DeleteProcThreadAttributeList(info.lpAttributeList);
            return error;
        }
        info.StartupInfo.cb = sizeof(info);
        flags |= EXTENDED_STARTUPINFO_PRESENT;
        // Inheritance must be on for the listed handles to pass, and the list limits it to them.
        inherit = TRUE;
    }
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit, flags,
                                        nullptr, nullptr, &info.StartupInfo, &process);
    // The error is taken here because DeleteProcThreadAttributeList could overwrite it.
    const DWORD error = GetLastError();
    if (info.lpAttributeList != nullptr) DeleteProcThreadAttributeList(info.lpAttributeList);
    if (!created) return fail(system_error_text(error));
    // The thread handle is not needed. The process handle goes to the caller, who either waits on
    // it or drops it.
    CloseHandle(process.hThread);
    return Handle(process.hProcess);
}

std::string read_all(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

struct Pipe {
    Handle read;
    Handle write;
};

Result<Pipe> make_pipe() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0)) return last_error();
    Pipe pipe{Handle(read), Handle(write)};
    // Only the write end may reach the child; the read end stays ours.
    SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

}  // namespace

Result<ToolOutput> WindowsToolRunner::run(const std::string& program, const std::vector<std::string>& args) {
    auto null_device = open_null_device();
    if (!null_device) return std::move(null_device).take_error();
    auto out = make_pipe();
    if (!out) return std::move(out).take_error();
    auto err = make_pipe();
    if (!err) return std::move(err).take_error();

    const std::wstring application = system_tool(program);
    auto process = spawn(application, command_line_of(application, args), CREATE_NO_WINDOW,
                         {null_device->get(), out->write.get(), err->write.get()});
    // Our copies of the write ends must go, or the reads never see the end.
    out->write.reset();
    err->write.reset();
    null_device->reset();
    if (!process) return std::move(process).take_error();

    ToolOutput output;
    // Both pipes are drained at once so that a tool filling one of them
    // never blocks while we wait on the other.
    std::thread error_reader([&] { output.err = read_all(err->read.get()); });
    output.out = read_all(out->read.get());
    error_reader.join();
    // The pipes can reach their end before the process has actually exited, so it is waited for
    // before its code is asked.
    WaitForSingleObject(process->get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process->get(), &code);
    // Exit codes above INT_MAX come out negative.
    output.exit_code = static_cast<int>(code);
    return output;
}

void WindowsToolRunner::run_quietly(const std::string& program, const std::vector<std::string>& args) {
    auto null_device = open_null_device();
    // Failures go unreported here: without the device nothing runs, and a failed spawn is ignored.
    if (!null_device) return;
    const HANDLE device = null_device->get();
    const std::wstring application = system_tool(program);
    auto process = spawn(application, command_line_of(application, args), CREATE_NO_WINDOW, {device, device, device});
    // Blocks until the tool exits, with all of its output sent to the null device.
    if (process) WaitForSingleObject(process->get(), INFINITE);
}

ProgramKind WindowsToolRunner::program_kind(const std::string& program) {
    const auto found = on_search_path(program);
    // It is missing when no absolute PATH entry has it. A .cmd or .bat is a script, and an
    // executable is judged by its PE subsystem.
    if (!found) return ProgramKind::missing;
    return is_script(*found) ? ProgramKind::script : executable_kind(*found);
}

Status WindowsToolRunner::launch(const std::string& program, Window window) {
    const auto found = on_search_path(program);
    if (!found) return fail(system_error_text(ERROR_FILE_NOT_FOUND));
    std::wstring application = *found;
    std::wstring command_line = command_line_of(application, {});
    if (is_script(*found)) {
        auto script = script_command_line(*found);
        if (!script) return std::move(script).take_error();
        // Scripts run through cmd.exe from the system folder, using the line built by
        // script_command_line.
        application = system_tool("cmd");
        command_line = std::move(*script);
    }
    if (window == Window::new_console) {
        // An interactive tool needs the streams of its own console window;
        // the null device would leave that window blank and deaf.
        auto process = spawn(application, command_line, CREATE_NEW_CONSOLE, {});
        if (!process) return std::move(process).take_error();
        // The process handle closes on return, and the program is not waited for.
        return {};
    }
    auto null_device = open_null_device();
    if (!null_device) return std::move(null_device).take_error();
    const HANDLE device = null_device->get();
    // Without a window, all three streams go to the null device. Our handle to it closes when
    // launch returns, while the child keeps its inherited copy.
    auto process = spawn(application, command_line, CREATE_NO_WINDOW, {device, device, device});
    if (!process) return std::move(process).take_error();
    return {};
}

void WindowsToolRunner::pause(std::chrono::milliseconds duration) { Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace lumora::restart
