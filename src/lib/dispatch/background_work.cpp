/*
 * Runs each job on its own thread and keeps every thread in a Worker list, so finished ones are
 * joined at the next run() and all are joined by wait_all(). Serial jobs wait in a deque that one
 * worker at a time drains, marked by serial_running_. A single mutex guards the list, the queue
 * and that flag.
 */
#include "dispatch/background_work.hpp"

#include <vector>

namespace lumora::dispatch {

BackgroundWork::~BackgroundWork() { wait_all(); }

void BackgroundWork::run(std::function<void()> work) {
    reap_done();
    std::lock_guard lock(mutex_);
    // std::list keeps this Worker's address fixed while other entries are spliced out, so the
    // thread can set its own done flag.
    Worker& worker = workers_.emplace_back();
    worker.thread = std::thread([this, &worker, work = std::move(work)]() mutable {
        work();
        work = nullptr;  // what it captured goes before the thread counts as done
        std::lock_guard done_lock(mutex_);
        worker.done = true;
    });
}

void BackgroundWork::run_serial(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        serial_.push_back(std::move(work));
        // A drainer is already running and will take this job, so no second worker starts.
        if (serial_running_) return;
        serial_running_ = true;
    }
    run([this] { run_serial_queue(); });
}

// One worker at a time takes the serial work in order until none is left.
void BackgroundWork::run_serial_queue() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (serial_.empty()) {
                serial_running_ = false;
                return;
            }
            next = std::move(serial_.front());
            serial_.pop_front();
        }
        next();
    }
}

void BackgroundWork::reap_done() {
    std::list<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    // Joins happen after the lock is released, so run() on other threads is not held up.
    for (Worker& worker : finished) worker.thread.join();
}

void BackgroundWork::wait_all() {
    std::list<Worker> all;
    {
        std::deque<std::function<void()>> not_started;  // goes outside the lock, before the joins
        std::lock_guard lock(mutex_);
        all.swap(workers_);
        not_started.swap(serial_);
    }
    for (Worker& worker : all) worker.thread.join();
}

}  // namespace lumora::dispatch
