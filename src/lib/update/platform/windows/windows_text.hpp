#pragma once
// UTF-8 and UTF-16 for the Windows calls of the updater, and the system's
// description of an error code.

#include <windows.h>

#include <string>
#include <string_view>

namespace lumora::update {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's text for `code`, looked up in `module`'s messages first (WinHTTP
// keeps its own), with the number appended: "... (os error 12029)".
std::string windows_error_text(DWORD code, HMODULE module = nullptr);

}  // namespace lumora::update
