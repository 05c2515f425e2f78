#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace lumora::dispatch {

// Threads for work that must not block the main thread. Finished threads
// are reaped when new work starts; the owner ends any network waits first
// (the updater's abort) and then calls wait_all() before what the work
// touches goes away.
class BackgroundWork {
public:
    BackgroundWork() = default;
    ~BackgroundWork();  // wait_all()
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Any thread.
    void run(std::function<void()> work);
    void wait_all();

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };
    void reap_done();

    std::mutex mutex_;
    std::list<Worker> workers_;
};

}  // namespace lumora::dispatch
