#pragma once

// The program's window classes: each registered once per process (a second
// registration of the same class finds it there), and the message-only
// windows that the main loop and the single instance listen on.

#include <windows.h>

namespace lumora::desktop {

// The resource id of the program's icon (packaging/windows/program.rc.in).
inline constexpr WORD program_icon = 1;

// Every class carries the program's icon.
struct WindowClass {
    const wchar_t* name;
    WNDPROC procedure;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

// False, with the reason in GetLastError(), when the class cannot be had.
bool register_window_class(const WindowClass& window_class);

// A message-only window of `window_class` whose GWLP_USERDATA is `owner`
// once it is made (the creation messages find it null); null, with the
// reason in GetLastError(), when it cannot be made.
HWND create_message_window(const WindowClass& window_class, void* owner);

}  // namespace lumora::desktop
