#pragma once
// The check run in the background after each configuration write, for a
// program that keeps running (the desktop): on a thread of its own, one at
// a time; a newer start stops the older, whose result is dropped. Idle, it
// runs nothing.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "codex_check/codex_check.hpp"

namespace lumora::codex_check {

class LatestCheck {
public:
    // `changed` gets each new last result (null when forgotten), on the
    // check's thread or the caller of forget().
    using Changed = std::function<void(const nlohmann::ordered_json& result)>;
    LatestCheck(CheckSettings settings, Changed changed);
    ~LatestCheck();  // stop()
    LatestCheck(const LatestCheck&) = delete;
    LatestCheck& operator=(const LatestCheck&) = delete;

    // Any thread: checks again, stopping a check under way.
    void start();
    // Any thread: stops a check under way; its result and the last are gone.
    void forget();
    // Any thread: stops a check under way or about to start and drops its
    // result, keeping the last; says whether there was one.
    bool interrupt();
    // The last result's report (to_json), or null.
    nlohmann::ordered_json last() const;
    // Ends what runs (its processes and temporary home go) and waits for
    // it; start() does nothing afterwards.
    void stop();

private:
    void run(std::stop_token quit);
    // With the mutex held: the check under way stops, one not yet started
    // does not start, and neither's result counts.
    void drop_current();

    const CheckSettings settings_;
    const Changed changed_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;  // started by the first start()
    std::stop_source current_;
    unsigned long generation_ = 0;
    bool pending_ = false;
    bool running_ = false;
    bool stopped_ = false;
    nlohmann::ordered_json last_;
};

// A check that could not run at all, as a failed report.
nlohmann::ordered_json check_error_json(const std::string& error);

}  // namespace lumora::codex_check
