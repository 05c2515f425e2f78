#pragma once
// A relay of the check's own on 127.0.0.1: it keeps the first model request
// and answers every one like the relay service, with one short streamed
// reply, so Codex finishes its turn without spending any allowance.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "codex_check/codex_check.hpp"

namespace httplib {
class Server;
}

namespace lumora::codex_check {

class LoopbackRelay {
public:
    LoopbackRelay();  // listening when port() is not 0
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    int port() const { return port_; }
    // The first POST, and when it came; any thread.
    std::optional<RelayRequest> first_request() const;
    std::optional<std::chrono::steady_clock::time_point> first_request_at() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::optional<RelayRequest> first_;
    std::optional<std::chrono::steady_clock::time_point> first_at_;
};

}  // namespace lumora::codex_check
