#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace lumora::desktop {

// What a platform's event loop offers the main thread's queue: a wake-up
// from any thread, and timers. Each backend implements it on its own loop
// (GLib's idle and timeout sources; a message-only window on Windows).
class MainLoop {
public:
    using TimerId = std::uint64_t;

    virtual ~MainLoop() = default;

    // Any thread: run `task` once on the main thread, soon. Tasks run in
    // the order they were given.
    virtual void call_soon(std::function<void()> task) = 0;
    // Main thread: run `task` once after `delay`, unless cancelled first.
    virtual TimerId call_later(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Main thread: the timer's task will not run (an unknown or spent id
    // does nothing).
    virtual void cancel(TimerId timer) = 0;
};

}  // namespace lumora::desktop
