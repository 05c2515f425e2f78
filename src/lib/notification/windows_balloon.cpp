/*
 * Builds a tray icon's info balloon from a fixed title and the request's UTF-8 text, which is
 * widened to UTF-16 and cut to fit the fixed-size fields.
 */
#include "lib/notification/windows_balloon.hpp"

#include <string>

namespace lumora::notification {
namespace {

std::wstring utf16(const std::string& text) {
    // This first call has no buffer, so it only measures the length in UTF-16 units.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Copies as much of `text` as fits with its terminator, never splitting a
// surrogate pair.
template <std::size_t N>
void copy_cut(wchar_t (&field)[N], const std::wstring& text) {
    std::size_t count = text.size() < N ? text.size() : N - 1;
    // Take a 64-unit field and 70 units of text: count is 63. If text[62] is a high surrogate,
    // count drops to 62.
    if (count < text.size() && count > 0 && IS_HIGH_SURROGATE(text[count - 1])) --count;
    text.copy(field, count);
    field[count] = L'\0';
}

}  // namespace

void fill_balloon(NOTIFYICONDATAW& icon, const NotificationRequest& request) {
    icon.uFlags |= NIF_INFO;
    copy_cut(icon.szInfoTitle, L"Lumora");
    copy_cut(icon.szInfo, utf16(request.text));
    icon.dwInfoFlags = NIIF_INFO;
}

}  // namespace lumora::notification
