#include "desktop/platform/windows/single_instance.hpp"

#include <windows.h>

#include "app_identity.hpp"
#include "desktop/platform/windows/window_class.hpp"
#include "text/utf16.hpp"

namespace lumora::desktop {
namespace {

// The first copy may still be starting when the second one looks for its
// window: bounded retries, 5 s in all.
constexpr int find_attempts = 100;
constexpr DWORD find_interval_ms = 50;

std::wstring name(std::wstring_view suffix) { return text::to_utf16(identity::identifier) + std::wstring(suffix); }

UINT show_message() {
    static const UINT message = RegisterWindowMessageW(name(L".show").c_str());
    return message;
}

// The installer sends it before it replaces the program files.
UINT quit_message() {
    static const UINT message = RegisterWindowMessageW(identity::quit_message.data());
    return message;
}

// Both names come from string literals, so their data ends with a null.
const wchar_t* const window_class = identity::instance_window_class.data();

class ClaimedInstance final : public SingleInstance {
public:
    ClaimedInstance(HANDLE mutex, std::function<void()> second_launch, std::function<void()> quit)
        : mutex_(mutex), second_launch_(std::move(second_launch)), quit_(std::move(quit)) {}
    ~ClaimedInstance() override {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
        CloseHandle(mutex_);
    }

    void listen() {
        window_ = create_message_window({window_class, procedure}, this);
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<ClaimedInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == show_message()) {
            self->second_launch_();
            return 1;
        }
        if (self != nullptr && message == quit_message()) {
            self->quit_();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HANDLE mutex_;
    std::function<void()> second_launch_;
    std::function<void()> quit_;
    HWND window_ = nullptr;
};

HWND find_first_copy() {
    return FindWindowExW(HWND_MESSAGE, nullptr, window_class, nullptr);
}

void hand_over(HWND first) {
    DWORD first_process = 0;
    GetWindowThreadProcessId(first, &first_process);
    // Let the first copy bring its window to the front.
    AllowSetForegroundWindow(first_process);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(first, show_message(), 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

}  // namespace

std::unique_ptr<SingleInstance> claim_or_hand_over(std::function<void()> second_launch, std::function<void()> quit) {
    const std::wstring mutex_name = L"Local\\" + name(L"");
    for (int attempt = 0; attempt < find_attempts; ++attempt) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
        const bool first = mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
        if (first) {
            auto claimed = std::make_unique<ClaimedInstance>(mutex, std::move(second_launch), std::move(quit));
            // Without its window the copy still runs, only deaf to later launches.
            claimed->listen();
            return claimed;
        }
        if (mutex != nullptr) {
            CloseHandle(mutex);
        }
        if (HWND running = find_first_copy()) {
            hand_over(running);
            return nullptr;
        }
        Sleep(find_interval_ms);
    }
    // A first copy that never showed its window: leave it alone.
    return nullptr;
}

}  // namespace lumora::desktop
