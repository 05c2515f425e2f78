#include "desktop/main_thread.hpp"

#include <deque>
#include <mutex>
#include <set>

namespace lumora::desktop {

// Shared with the loop's pending wake-up and timers, which may outlive the
// queue: they find it gone and do nothing.
struct MainThread::State {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool wake_pending = false;  // one wake-up runs every task posted before it
    bool closed = false;
    std::set<MainLoop::TimerId> timers;  // main thread only

    void run_tasks() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex);
                if (closed || tasks.empty()) {
                    wake_pending = false;
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }
};

MainThread::MainThread(MainLoop& loop) : loop_(loop), state_(std::make_shared<State>()) {}

MainThread::~MainThread() {
    close();
    drain();
}

void MainThread::post(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    if (state_->closed || state_->wake_pending) {
        return;
    }
    state_->wake_pending = true;
    loop_.call_soon([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) {
            state->run_tasks();
        }
    });
}

void MainThread::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (state_->closed) {
        return;
    }
    // The id is known only once the loop answers; the task reads it from here.
    auto id = std::make_shared<MainLoop::TimerId>(0);
    *id = loop_.call_later(delay, [weak = std::weak_ptr<State>(state_), id, task = std::move(task)] {
        auto state = weak.lock();
        if (!state || state->closed) {
            return;
        }
        state->timers.erase(*id);
        task();
    });
    state_->timers.insert(*id);
}

void MainThread::close() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    for (MainLoop::TimerId timer : state_->timers) {
        loop_.cancel(timer);
    }
    state_->timers.clear();
}

void MainThread::drain() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->tasks);
}

}  // namespace lumora::desktop
