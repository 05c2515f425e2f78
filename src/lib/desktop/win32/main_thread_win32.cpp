// The main thread's queue on the Windows message loop: a message-only
// window of the main thread runs the queued tasks when a private message
// reaches it, and the delayed ones from its timers.
#include <deque>
#include <map>
#include <mutex>

#include <windows.h>

#include "desktop/main_thread.hpp"

namespace lumora::desktop {
namespace {

constexpr wchar_t window_class[] = L"com.lumora.desktop.main-thread";
// WM_APP starts the message range that Windows leaves to the application, so this message does not
// collide with system messages.
constexpr UINT run_message = WM_APP;

}  // namespace

struct MainThread::Impl {
    HWND window = nullptr;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    // Keeps at most one run_message queued. It is cleared under the lock when the queue empties,
    // so a post racing that moment sends a new message.
    bool signalled = false;  // a run_message is on its way
    bool closed = false;
    // Keyed by SetTimer id, counting up from 1.
    std::map<UINT_PTR, std::function<void()>> timers;  // main thread only
    UINT_PTR next_timer = 1;

    // Each task runs outside the lock, so it may post more tasks; those run in the same loop
    // before the function returns.
    void run_tasks() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex);
                if (closed || tasks.empty()) {
                    signalled = false;
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }

    void fire(UINT_PTR id) {
        // Windows timers repeat, so the timer is killed first. The task is removed before it runs,
        // so it may schedule new timers.
        KillTimer(window, id);
        auto found = timers.find(id);
        if (found == timers.end()) {
            return;
        }
        std::function<void()> task = std::move(found->second);
        timers.erase(found);
        task();
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // The user-data pointer is null until the constructor stores it, so messages that arrive
        // earlier go to DefWindowProcW.
        auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (impl != nullptr && message == run_message) {
            impl->run_tasks();
            return 0;
        }
        if (impl != nullptr && message == WM_TIMER) {
            impl->fire(wparam);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
};

MainThread::MainThread() : impl_(std::make_unique<Impl>()) {
    WNDCLASSEXW registration{};
    registration.cbSize = sizeof(registration);
    registration.lpfnWndProc = Impl::procedure;
    registration.hInstance = GetModuleHandleW(nullptr);
    registration.lpszClassName = window_class;
    RegisterClassExW(&registration);
    // HWND_MESSAGE makes a message-only window that is never shown but receives posted and timer
    // messages on this thread.
    impl_->window = CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    registration.hInstance, nullptr);
    SetWindowLongPtrW(impl_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
}

MainThread::~MainThread() {
    close();
    // After close, no tasks run. drain discards what is still queued instead of running it.
    drain();
    DestroyWindow(impl_->window);
}

void MainThread::post(std::function<void()> task) {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.push_back(std::move(task));
    // Tasks posted after close stay queued without a message until drain drops them. A failed
    // PostMessageW leaves `signalled` false, so the next post tries again.
    if (!impl_->closed && !impl_->signalled) {
        impl_->signalled = PostMessageW(impl_->window, run_message, 0, 0) != FALSE;
    }
}

void MainThread::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (impl_->closed) {
        return;
    }
    const UINT_PTR id = impl_->next_timer++;
    impl_->timers.emplace(id, std::move(task));
    SetTimer(impl_->window, id, static_cast<UINT>(delay.count()), nullptr);
}

void MainThread::close() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->closed = true;
    }
    // Killing the timers and clearing the map drops every delayed task. A run_message still in
    // flight finds `closed` and returns.
    for (const auto& [id, task] : impl_->timers) {
        KillTimer(impl_->window, id);
    }
    impl_->timers.clear();
}

void MainThread::drain() {
    // Declared before the lock, so the dropped tasks are destroyed after the mutex is released.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(impl_->mutex);
    dropped.swap(impl_->tasks);
}

}  // namespace lumora::desktop
