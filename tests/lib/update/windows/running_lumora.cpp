// Stands in for a running Lumora in the installer test: it holds the
// single-instance window and quits on the installer's message, through the
// names the desktop program shares (app_identity.hpp).
//
//   running_lumora.exe <marker file> [--deaf]
//
// Writes "running" to the marker once its window is up and "quit" when the
// message made it quit; gives up after two minutes. With --deaf it has no
// window and stays: a program file in use that nothing can ask to quit.
#include <windows.h>

#include <fstream>
#include <string>

#include "app_identity.hpp"

namespace {

UINT quit_message = 0;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == quit_message) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void mark(const wchar_t* path, const char* text) {
    std::ofstream(path, std::ios::trunc) << text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && !(argc == 3 && std::wstring(argv[2]) == L"--deaf")) return 64;
    const std::wstring class_name(lumora::identity::instance_window_class);
    if (argc == 3) {
        mark(argv[1], "running");
        Sleep(120'000);
        return 2;
    }
    quit_message = RegisterWindowMessageW(std::wstring(lumora::identity::quit_message).c_str());
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name.c_str();
    if (RegisterClassW(&window_class) == 0) return 1;
    HWND window = CreateWindowExW(0, class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
    if (window == nullptr) return 1;
    SetTimer(window, 1, 120'000, nullptr);
    mark(argv[1], "running");

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) return 2;  // never asked
        DispatchMessageW(&message);
    }
    mark(argv[1], "quit");
    return 0;
}
