#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "desktop/main_loop.hpp"

namespace lumora::desktop {

// The one way work reaches the main thread. Posted tasks run on the main
// loop, never on the posting thread. When the program quits, close() stops
// everything from running; tasks posted after that are kept, not run, and
// drain() destroys them on the main thread once no worker is left that
// could post, so nothing they hold is freed elsewhere.
class MainThread {
public:
    explicit MainThread(MainLoop& loop);
    ~MainThread();  // close(), drain()
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // Any thread.
    void post(std::function<void()> task);
    // Main thread: runs `task` after `delay` unless closed before.
    void post_after(std::chrono::milliseconds delay, std::function<void()> task);

    // Main thread.
    void close();
    void drain();

    struct State;

private:
    MainLoop& loop_;
    std::shared_ptr<State> state_;
};

}  // namespace lumora::desktop
