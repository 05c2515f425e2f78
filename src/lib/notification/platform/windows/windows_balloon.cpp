#include "lib/notification/platform/windows/windows_balloon.hpp"

#include <string>

#include "text/utf16.hpp"

namespace lumora::notification {
namespace {

// Copies as much of `text` as fits with its terminator, never splitting a
// surrogate pair.
template <std::size_t N>
void copy_cut(wchar_t (&field)[N], const std::wstring& text) {
    std::size_t count = text.size() < N ? text.size() : N - 1;
    if (count < text.size() && count > 0 && IS_HIGH_SURROGATE(text[count - 1])) --count;
    text.copy(field, count);
    field[count] = L'\0';
}

}  // namespace

void fill_balloon(NOTIFYICONDATAW& icon, const NotificationRequest& request) {
    icon.uFlags |= NIF_INFO;
    copy_cut(icon.szInfoTitle, L"Lumora");
    copy_cut(icon.szInfo, text::to_utf16(request.text));
    icon.dwInfoFlags = NIIF_INFO;
}

}  // namespace lumora::notification
