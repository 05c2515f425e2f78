// Drives a running lumora.exe from outside, for
// scripts/windows/desktop-lifecycle-wine.sh:
//
//   desktop_probe.exe quit
//       posts the installer's quit message to the running copy's
//       single-instance window (as the installer does) and prints the main
//       window's handle; 1 when no copy runs.
//   desktop_probe.exe message-box <title> <seconds>
//       waits for a message box with that title, prints the text of each of
//       its static controls (UTF-8, one per line), then presses its button;
//       1 when none comes in time.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app_identity.hpp"
#include "text/utf16.hpp"

namespace {

int quit() {
    const std::wstring instance_class(lumora::identity::instance_window_class);
    HWND instance = FindWindowExW(HWND_MESSAGE, nullptr, instance_class.c_str(), nullptr);
    if (instance == nullptr) {
        std::fputs("no running Lumora\n", stderr);
        return 1;
    }
    HWND main = FindWindowW(L"com.lumora.desktop.window", L"Lumora");
    std::printf("%p\n", static_cast<void*>(main));
    std::fflush(stdout);
    const UINT message = RegisterWindowMessageW(std::wstring(lumora::identity::quit_message).c_str());
    return PostMessageW(instance, message, 0, 0) ? 0 : 1;
}

BOOL CALLBACK add_child(HWND child, LPARAM found) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
    return TRUE;
}

std::wstring class_of(HWND window) {
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The box is found as soon as it exists, before its controls may be there:
// it counts once it shows and has its button.
int message_box(const std::wstring& title, int seconds) {
    HWND box = nullptr;
    HWND button = nullptr;
    std::vector<HWND> children;
    for (int turn = 0; turn < seconds * 10 && button == nullptr; ++turn) {
        box = FindWindowW(L"#32770", title.c_str());
        children.clear();
        if (box != nullptr && IsWindowVisible(box)) {
            EnumChildWindows(box, add_child, reinterpret_cast<LPARAM>(&children));
            for (HWND child : children) {
                if (_wcsicmp(class_of(child).c_str(), L"Button") == 0) {
                    button = child;
                    break;
                }
            }
        }
        if (button == nullptr) Sleep(100);
    }
    if (button == nullptr) {
        std::fputs("no message box\n", stderr);
        return 1;
    }
    for (HWND child : children) {
        if (_wcsicmp(class_of(child).c_str(), L"Static") == 0 && GetWindowTextLengthW(child) > 0) {
            std::printf("%s\n", lumora::text::from_utf16(text_of(child)).c_str());
        }
    }
    std::fflush(stdout);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring verb = argc > 1 ? argv[1] : L"";
    if (verb == L"quit" && argc == 2) return quit();
    if (verb == L"message-box" && argc == 4) return message_box(argv[2], _wtoi(argv[3]));
    std::fputs("usage: desktop_probe.exe quit | message-box <title> <seconds>\n", stderr);
    return 64;
}
