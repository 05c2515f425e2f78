#pragma once

#include <memory>

#include "desktop/main_loop.hpp"

namespace lumora::desktop {

// The main loop's wake-up and timers on Windows: a message-only window of
// the thread that made it, which runs the tasks given to call_soon when a
// private message reaches it and the delayed ones from its timers. The
// thread's message loop (Win32Platform::run) delivers both.
class Win32MainLoop final : public MainLoop {
public:
    Win32MainLoop();
    ~Win32MainLoop() override;

    void call_soon(std::function<void()> task) override;
    TimerId call_later(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TimerId timer) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::desktop
