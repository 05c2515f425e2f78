#pragma once

#include <map>
#include <memory>

#include "desktop/main_loop.hpp"

namespace lumora::desktop {

// The main loop as GLib runs it (GTK's): idle sources for call_soon,
// timeout sources for timers, on the default main context.
class GlibMainLoop final : public MainLoop {
public:
    GlibMainLoop();
    ~GlibMainLoop() override;  // cancels the timers still waiting
    GlibMainLoop(const GlibMainLoop&) = delete;
    GlibMainLoop& operator=(const GlibMainLoop&) = delete;

    void call_soon(std::function<void()> task) override;
    TimerId call_later(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TimerId timer) override;

private:
    struct Timer {
        GlibMainLoop* loop;
        TimerId id;
        std::function<void()> task;
        unsigned source = 0;  // the GLib source id
    };

    std::map<TimerId, std::unique_ptr<Timer>> timers_;
    TimerId next_timer_ = 1;
};

}  // namespace lumora::desktop
