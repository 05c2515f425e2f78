// Stands in for the ChatGPT desktop application (built windowed) and the
// Codex CLI (built as a console program): notes its name and whether it
// was given streams of its own (the null device of a hidden start) or uses
// its console's, in the file named by LUMORA_STAND_IN_LOG, then waits to be
// ended, a minute at most.
#include <windows.h>

#include <string>

#include "text/utf16.hpp"

int main() {
    wchar_t log[MAX_PATH];
    if (GetEnvironmentVariableW(L"LUMORA_STAND_IN_LOG", log, MAX_PATH) == 0) return 2;
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name(self, length);
    name = name.substr(name.find_last_of(L'\\') + 1);
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    const bool given_streams = (startup.dwFlags & STARTF_USESTDHANDLES) != 0;
    const std::string line = lumora::text::from_utf16(name + (given_streams ? L" hidden\n" : L" console\n"));
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    Sleep(60000);
    return 0;
}
