#pragma once
// The system's description of an error code, for the updater's messages.

#include <windows.h>

#include <string>

namespace lumora::update {

// The system's text for `code`, looked up in `module`'s messages first (WinHTTP
// keeps its own), with the number appended: "... (os error 12029)".
std::string windows_error_text(DWORD code, HMODULE module = nullptr);

}  // namespace lumora::update
