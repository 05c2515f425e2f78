#pragma once

#include <deque>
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
    // Any thread: on a worker, once the serial work given before it has
    // ended, so no two overlap (the configuration operations share files).
    void run_serial(std::function<void()> work);
    // Waits for the work that has started; serial work that has not is
    // dropped, here.
    void wait_all();

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };
    void reap_done();
    void run_serial_queue();

    std::mutex mutex_;
    std::list<Worker> workers_;
    std::deque<std::function<void()>> serial_;
    bool serial_running_ = false;
};

}  // namespace lumora::dispatch
