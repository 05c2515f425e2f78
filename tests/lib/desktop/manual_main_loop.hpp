#pragma once

// A main loop the test turns by hand: call_soon tasks run when the test
// says so, on the test's thread, and timers fire when the test moves the
// clock.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "desktop/main_loop.hpp"

namespace lumora::desktop {

class ManualMainLoop final : public MainLoop {
public:
    void call_soon(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        soon_.push_back(std::move(task));
    }
    TimerId call_later(std::chrono::milliseconds delay, std::function<void()> task) override {
        const TimerId id = next_++;
        timers_.emplace(id, Timer{now_ + delay, std::move(task)});
        return id;
    }
    void cancel(TimerId timer) override { timers_.erase(timer); }

    // Runs what was given to call_soon until nothing is left.
    void run_pending() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (soon_.empty()) return;
                task = std::move(soon_.front());
                soon_.pop_front();
            }
            task();
        }
    }
    // Moves the clock, firing the timers that fall due on the way.
    void advance(std::chrono::milliseconds by) {
        now_ += by;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.due <= now_) {
                auto task = std::move(it->second.task);
                it = timers_.erase(it);
                task();
            } else {
                ++it;
            }
        }
        run_pending();
    }
    std::size_t waiting_timers() const { return timers_.size(); }

    // Turns the loop until `done` or a generous bound (replies from worker
    // threads arrive through call_soon).
    template <class Done>
    bool run_until(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            run_pending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::function<void()> task;
    };
    std::mutex mutex_;
    std::deque<std::function<void()>> soon_;
    std::map<TimerId, Timer> timers_;
    std::chrono::milliseconds now_{0};
    TimerId next_ = 1;
};

}  // namespace lumora::desktop
