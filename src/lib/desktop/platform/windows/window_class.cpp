/*
 * Registers window classes that carry the program's icon at the large and small system sizes, and
 * makes message-only windows of a class. create_message_window registers the class itself, then
 * stores its caller's `owner` pointer in the new window's GWLP_USERDATA.
 */
#include "desktop/platform/windows/window_class.hpp"

namespace lumora::desktop {

bool register_window_class(const WindowClass& window_class) {
    WNDCLASSEXW registration{};
    registration.cbSize = sizeof(registration);
    registration.lpfnWndProc = window_class.procedure;
    registration.hInstance = GetModuleHandleW(nullptr);
    // The program's icon (its first icon resource): the taskbar button and
    // Alt+Tab show it.
    registration.hIcon = static_cast<HICON>(LoadImageW(registration.hInstance, MAKEINTRESOURCEW(program_icon),
                                                       IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                       GetSystemMetrics(SM_CYICON), LR_SHARED));
    registration.hIconSm = static_cast<HICON>(LoadImageW(registration.hInstance, MAKEINTRESOURCEW(program_icon),
                                                         IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    registration.hCursor = window_class.cursor;
    registration.hbrBackground = window_class.background;
    registration.lpszClassName = window_class.name;
    // A class registered earlier counts as success, so callers may register on each construction.
    return RegisterClassExW(&registration) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND create_message_window(const WindowClass& window_class, void* owner) {
    if (!register_window_class(window_class)) {
        return nullptr;
    }
    // With HWND_MESSAGE as parent, the window is never shown and only receives messages sent or
    // posted to it.
    HWND window = CreateWindowExW(0, window_class.name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    }
    return window;
}

}  // namespace lumora::desktop
