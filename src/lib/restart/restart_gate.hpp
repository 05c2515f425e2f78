#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "base/result.hpp"
#include "lib/restart/restart_result.hpp"

namespace lumora::restart {

// Lets one restart run at a time. A request made while one runs does not
// start another (which would end the Codex the first just started): it
// waits for the running one and answers its result.
class RestartGate {
public:
    using Restart = std::function<Result<RestartResult>()>;

    Result<RestartResult> run(const Restart& restart);

private:
    struct Run;

    std::mutex mutex_;
    std::condition_variable finished_;
    std::shared_ptr<Run> running_;
};

}  // namespace lumora::restart
