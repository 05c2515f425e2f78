#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lumora::update {

// Ends transfers in flight at once and refuses new ones; shared by every
// request of one owner so that quitting never waits on the network.
class TransferAbort {
public:
    TransferAbort() = default;
    TransferAbort(const TransferAbort&) = delete;
    TransferAbort& operator=(const TransferAbort&) = delete;

    // Any thread; idempotent.
    void abort();
    bool aborted() const { return aborted_.load(); }

    // A transfer's wait registers so that abort() can end it (libcurl:
    // wakes its multi handle; WinHTTP: closes its request handle); false
    // when already aborted. leave() is false when abort() ended the wait.
    bool enter(void* wait);
    bool leave(void* wait);

private:
    std::atomic<bool> aborted_{false};
    std::mutex mutex_;
    std::vector<void*> waiting_;
};

struct HttpRequest {
    std::string url;
    std::string accept;
    std::string user_agent;
    std::size_t max_bytes = 0;   // a longer body fails the request
    long total_timeout_seconds = 0;  // 0: none, only the stall limit applies
    TransferAbort* abort = nullptr;  // optional
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

inline constexpr const char* transfer_aborted_error = "网络错误: 传输已中止";

// GET with libcurl (Linux) or WinHTTP (Windows). Redirects are followed by hand (at most 5) so that every
// hop passes the transport rule, not only the first.
Result<HttpResponse> http_get(const HttpRequest& request);

}  // namespace lumora::update
