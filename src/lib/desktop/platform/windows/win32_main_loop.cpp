/*
 * Implements MainLoop on a message-only window of the thread that constructs it. call_soon queues
 * tasks under a mutex and posts at most one run_message until the queue is drained. call_later
 * stores each task in a map under a fresh id, which also serves as the Win32 timer id. Both kinds
 * run in procedure when the thread's message loop dispatches to that window. Timers fire once:
 * fire kills the timer and removes its entry before running the task.
 */
#include "desktop/platform/windows/win32_main_loop.hpp"

#include <deque>
#include <map>
#include <mutex>

#include <windows.h>

#include "desktop/platform/windows/window_class.hpp"

namespace lumora::desktop {
namespace {

constexpr wchar_t window_class[] = L"com.lumora.desktop.main-loop";
constexpr UINT run_message = WM_APP;

}  // namespace

struct Win32MainLoop::Impl {
    HWND window = nullptr;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool signalled = false;  // a run_message is on its way
    std::map<TimerId, std::function<void()>> timers;  // main thread only
    TimerId next_timer = 1;

    void run_tasks() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex);
            // Tasks run outside the lock, so they may call call_soon themselves; those tasks go
            // into the next batch.
            batch.swap(tasks);
            // Cleared together with the swap under the lock, so a task queued afterwards posts a
            // fresh message instead of waiting unseen.
            signalled = false;
        }
        for (auto& task : batch) {
            task();
        }
    }

    void fire(TimerId id) {
        KillTimer(window, static_cast<UINT_PTR>(id));
        auto found = timers.find(id);
        if (found == timers.end()) {
            return;
        }
        // The task is moved out and its entry erased before it runs, so it may cancel or schedule
        // timers without touching its own entry.
        std::function<void()> task = std::move(found->second);
        timers.erase(found);
        task();
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (impl != nullptr && message == run_message) {
            impl->run_tasks();
            return 0;
        }
        if (impl != nullptr && message == WM_TIMER) {
            impl->fire(static_cast<TimerId>(wparam));
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
};

Win32MainLoop::Win32MainLoop() : impl_(std::make_unique<Impl>()) {
    impl_->window = create_message_window({window_class, Impl::procedure}, impl_.get());
}

Win32MainLoop::~Win32MainLoop() {
    for (const auto& [id, task] : impl_->timers) {
        KillTimer(impl_->window, static_cast<UINT_PTR>(id));
    }
    DestroyWindow(impl_->window);
}

void Win32MainLoop::call_soon(std::function<void()> task) {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.push_back(std::move(task));
    if (!impl_->signalled) {
        // If posting fails, signalled stays false and the next call_soon tries again.
        impl_->signalled = PostMessageW(impl_->window, run_message, 0, 0) != FALSE;
    }
}

MainLoop::TimerId Win32MainLoop::call_later(std::chrono::milliseconds delay, std::function<void()> task) {
    const TimerId id = impl_->next_timer++;
    impl_->timers.emplace(id, std::move(task));
    SetTimer(impl_->window, static_cast<UINT_PTR>(id), static_cast<UINT>(delay.count()), nullptr);
    return id;
}

void Win32MainLoop::cancel(TimerId timer) {
    if (impl_->timers.erase(timer) != 0) {
        KillTimer(impl_->window, static_cast<UINT_PTR>(timer));
    }
}

}  // namespace lumora::desktop
