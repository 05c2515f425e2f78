#include "lib/restart/restart_gate.hpp"

#include <optional>

namespace lumora::restart {

struct RestartGate::Run {
    std::optional<Result<RestartResult>> result;
};

Result<RestartResult> RestartGate::run(const Restart& restart) {
    std::unique_lock lock(mutex_);
    if (running_) {
        // Its own hold on the run: by the time this request wakes, running_
        // may be empty or name a later restart.
        const std::shared_ptr<Run> joined = running_;
        finished_.wait(lock, [&] { return joined->result.has_value(); });
        return *joined->result;
    }
    const auto own = std::make_shared<Run>();
    running_ = own;
    lock.unlock();
    Result<RestartResult> result = restart();
    lock.lock();
    own->result = result;
    running_.reset();
    finished_.notify_all();
    return result;
}

}  // namespace lumora::restart
