/*
 * Turns a system error code into text: FormatMessageW allocates the message, which is copied,
 * freed and trimmed, and the code number is always appended.
 */
#include "lib/update/platform/windows/windows_text.hpp"

#include "text/utf16.hpp"

namespace lumora::update {

std::string windows_error_text(DWORD code, HMODULE module) {
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    const DWORD length =
        FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When the lookup fails, length is 0 and buffer stays null, so text is empty and only "(os
    // error N)" is returned.
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    const std::string number = "(os error " + std::to_string(code) + ")";
    return text.empty() ? number : text::from_utf16(text) + " " + number;
}

}  // namespace lumora::update
