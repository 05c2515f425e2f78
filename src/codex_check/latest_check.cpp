/*
 * Runs check_codex on one worker thread, one check at a time, and keeps the last result. start,
 * forget and interrupt raise a generation counter under the mutex and stop the current run through
 * its stop source. The worker compares the generation it started with against the current one, and
 * drops its result if they differ. changed_ is always called outside the lock.
 */
#include "codex_check/latest_check.hpp"

namespace lumora::codex_check {

LatestCheck::LatestCheck(CheckSettings settings, Changed changed)
    : settings_(std::move(settings)), changed_(std::move(changed)) {}

LatestCheck::~LatestCheck() { stop(); }

void LatestCheck::start() {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    ++generation_;
    pending_ = true;
    // Stops a check already running; the worker then picks up the new pending request.
    current_.request_stop();
    // The thread is created on the first start and reused for later ones.
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token quit) { run(quit); });
    wake_.notify_all();
}

void LatestCheck::forget() {
    {
        std::lock_guard lock(mutex_);
        drop_current();
        // Listeners are told only when a last result actually existed.
        if (last_.is_null()) return;
        last_ = nullptr;
    }
    changed_(nullptr);
}

bool LatestCheck::interrupt() {
    std::lock_guard lock(mutex_);
    const bool under_way = pending_ || running_;
    drop_current();
    return under_way;
}

void LatestCheck::drop_current() {
    ++generation_;
    pending_ = false;
    current_.request_stop();
}

nlohmann::ordered_json LatestCheck::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void LatestCheck::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        pending_ = false;
        current_.request_stop();
        thread_.request_stop();
    }
    if (thread_.joinable()) thread_.join();
}

void LatestCheck::run(std::stop_token quit) {
    for (;;) {
        unsigned long generation = 0;
        CheckSettings settings = settings_;
        {
            std::unique_lock lock(mutex_);
            // wait returns false when stop() requests the thread to quit, which ends the loop.
            if (!wake_.wait(lock, quit, [this] { return pending_; })) return;
            pending_ = false;
            running_ = true;
            generation = generation_;
            // A fresh stop source per run keeps an earlier request_stop from cancelling the new
            // check.
            current_ = std::stop_source();
            settings.stop = current_.get_token();
        }
        const auto report = check_codex(settings);
        const nlohmann::ordered_json result = report ? to_json(*report) : check_error_json(report.error());
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            // A stale or post-stop result is dropped without notifying listeners.
            if (generation != generation_ || stopped_) continue;  // a newer start or a forget came
            last_ = result;
        }
        changed_(result);
    }
}

nlohmann::ordered_json check_error_json(const std::string& error) {
    return {{"result", "failed"}, {"codex", nullptr}, {"version", nullptr}, {"message", "Codex 检查未完成: " + error}};
}

}  // namespace lumora::codex_check
