#pragma once
// A canned HTTP server on 127.0.0.1 for the Windows client tests: each path
// answers a fixed reply; a path mapped to "" is accepted and never answered.

#include <winsock2.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumora::update::testing {

using Replies = std::map<std::string, std::string>;  // path (with query) → reply

class LoopbackServer {
public:
    explicit LoopbackServer(Replies replies);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(const std::string& path) const;
    // The head of every request received, in order.
    std::vector<std::string> requests() const;

    // A complete reply with the given status line and body.
    static std::string reply(const std::string& status, const std::string& body,
                             const std::string& headers = "");

private:
    void serve();

    Replies replies_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<SOCKET> held_;
    std::thread thread_;
};

}  // namespace lumora::update::testing
