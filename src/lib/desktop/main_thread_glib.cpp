// The main thread's queue on the GLib main loop (GTK's).
#include <deque>
#include <list>
#include <mutex>

#include <glib.h>

#include "desktop/main_thread.hpp"

namespace lumora::desktop {

// Posting threads and the GLib loop share tasks, idle_source and closed under the mutex; timers
// are used on the main thread only.
struct MainThread::Impl {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    guint idle_source = 0;  // set while a run of the queue is scheduled
    bool closed = false;

    // The timeout source is given this entry's address, and a std::list keeps that address fixed
    // while other timers come and go.
    struct Timer {
        Impl* impl;
        std::function<void()> task;
        guint source = 0;
    };
    std::list<Timer> timers;  // main thread only

    // Runs tasks one by one, each outside the lock so that a task may post again, and tasks posted
    // meanwhile join this same run; idle_source is cleared under the lock so the next post
    // schedules a new run.
    static gboolean run_tasks(gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(impl->mutex);
                if (impl->closed || impl->tasks.empty()) {
                    impl->idle_source = 0;
                    return G_SOURCE_REMOVE;
                }
                task = std::move(impl->tasks.front());
                impl->tasks.pop_front();
            }
            task();
        }
    }

    static gboolean fire(gpointer data) {
        auto* timer = static_cast<Timer*>(data);
        Impl* impl = timer->impl;
        // The task is moved out first because remove_if destroys this Timer; returning
        // G_SOURCE_REMOVE then ends the timer's own source.
        std::function<void()> task = std::move(timer->task);
        impl->timers.remove_if([timer](const Timer& t) { return &t == timer; });
        task();
        return G_SOURCE_REMOVE;
    }
};

MainThread::MainThread() : impl_(std::make_unique<Impl>()) {}

MainThread::~MainThread() {
    close();
    drain();
}

void MainThread::post(std::function<void()> task) {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.push_back(std::move(task));
    // Only the first post after a run has ended adds an idle source.
    if (!impl_->closed && impl_->idle_source == 0) {
        impl_->idle_source = g_idle_add_full(G_PRIORITY_DEFAULT, Impl::run_tasks, impl_.get(), nullptr);
    }
}

void MainThread::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (impl_->closed) {
        return;
    }
    Impl::Timer& timer = impl_->timers.emplace_back(Impl::Timer{impl_.get(), std::move(task)});
    timer.source = g_timeout_add(static_cast<guint>(delay.count()), Impl::fire, &timer);
}

void MainThread::close() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->closed = true;
        if (impl_->idle_source != 0) {
            g_source_remove(impl_->idle_source);
            impl_->idle_source = 0;
        }
    }
    for (Impl::Timer& timer : impl_->timers) {
        g_source_remove(timer.source);
    }
    impl_->timers.clear();
}

void MainThread::drain() {
    // Declared before the lock, so the dropped tasks are destroyed after the mutex is released,
    // and their destructors may post.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(impl_->mutex);
    dropped.swap(impl_->tasks);
}

}  // namespace lumora::desktop
