#include "dispatch/background_work.hpp"

#include <vector>

namespace lumora::dispatch {

BackgroundWork::~BackgroundWork() { wait_all(); }

void BackgroundWork::run(std::function<void()> work) {
    reap_done();
    std::lock_guard lock(mutex_);
    Worker& worker = workers_.emplace_back();
    worker.thread = std::thread([this, &worker, work = std::move(work)]() mutable {
        work();
        work = nullptr;  // what it captured goes before the thread counts as done
        std::lock_guard done_lock(mutex_);
        worker.done = true;
    });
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
    for (Worker& worker : finished) worker.thread.join();
}

void BackgroundWork::wait_all() {
    std::list<Worker> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(workers_);
    }
    for (Worker& worker : all) worker.thread.join();
}

}  // namespace lumora::dispatch
