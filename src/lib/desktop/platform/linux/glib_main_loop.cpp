/*
 * Implements MainLoop on GLib's default context. call_soon posts a heap-held task as a one-shot
 * idle source. call_later keeps each pending timer in timers_ under an increasing id, and its
 * timeout source takes the entry out of the map before running the task. cancel and the destructor
 * remove both the map entry and the GLib source.
 */
#include "desktop/platform/linux/glib_main_loop.hpp"

#include <glib.h>

namespace lumora::desktop {

namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GlibMainLoop::GlibMainLoop() = default;

GlibMainLoop::~GlibMainLoop() {
    for (auto& [id, timer] : timers_) {
        g_source_remove(timer->source);
    }
}

void GlibMainLoop::call_soon(std::function<void()> task) {
    // g_idle_add is safe from any thread; the default context runs it.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(task)), delete_task);
}

MainLoop::TimerId GlibMainLoop::call_later(std::chrono::milliseconds delay, std::function<void()> task) {
    const TimerId id = next_timer_++;
    // The Timer is on the heap, so the pointer handed to GLib stays the same after the unique_ptr
    // moves into timers_.
    auto timer = std::make_unique<Timer>(Timer{this, id, std::move(task)});
    timer->source = g_timeout_add(
        static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            auto* fired = static_cast<Timer*>(data);
            GlibMainLoop* loop = fired->loop;
            // Taken out first: the task may start or cancel timers.
            auto node = loop->timers_.extract(fired->id);
            // The extracted node owns the Timer until the lambda returns. The task still runs if
            // it cancels its own id, because cancel then finds nothing.
            node.mapped()->task();
            return G_SOURCE_REMOVE;
        },
        timer.get());
    timers_.emplace(id, std::move(timer));
    return id;
}

void GlibMainLoop::cancel(TimerId timer) {
    if (auto node = timers_.extract(timer)) {
        g_source_remove(node.mapped()->source);
    }
}

}  // namespace lumora::desktop
