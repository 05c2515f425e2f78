#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace lumora::desktop {

// Single-instance start where no session bus is reachable: the running
// copy listens on a socket in the user's private runtime folder, and a
// second launch only connects to it.
class InstanceSocket {
public:
    // Takes the socket, or returns nullptr when a running copy answered
    // (that copy has then been asked to bring up its main window).
    static std::unique_ptr<InstanceSocket> claim_or_hand_over(const std::filesystem::path& socket_path,
                                                              std::function<void()> on_second_launch);
    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    struct Impl;

private:
    explicit InstanceSocket(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::desktop
