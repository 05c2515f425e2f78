#include "codex_check/loopback_relay.hpp"

#include <httplib.h>

namespace lumora::codex_check {
namespace {

// The Responses API's stream for one assistant message "OK".
constexpr const char* kReply =
    "event: response.created\n"
    "data: {\"type\":\"response.created\",\"response\":{\"id\":\"resp_lumora_check\"}}\n\n"
    "event: response.output_item.done\n"
    "data: {\"type\":\"response.output_item.done\",\"item\":{\"type\":\"message\",\"role\":\"assistant\","
    "\"id\":\"msg_lumora_check\",\"content\":[{\"type\":\"output_text\",\"text\":\"OK\"}]}}\n\n"
    "event: response.completed\n"
    "data: {\"type\":\"response.completed\",\"response\":{\"id\":\"resp_lumora_check\",\"usage\":"
    "{\"input_tokens\":1,\"input_tokens_details\":null,\"output_tokens\":1,\"output_tokens_details\":null,"
    "\"total_tokens\":2}}}\n\n";

}  // namespace

LoopbackRelay::LoopbackRelay() : server_(std::make_unique<httplib::Server>()) {
    server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        {
            // The handler runs on the server's threads, so the first request is recorded under the
            // mutex.
            std::lock_guard lock(mutex_);
            if (!first_) {
                first_ = RelayRequest{request.path, request.get_header_value("Authorization"),
                                      request.get_header_value("Content-Encoding"), request.body};
                first_at_ = std::chrono::steady_clock::now();
            }
        }
        // Every request gets the reply, so Codex can finish its turn even after retries.
        response.set_content(kReply, "text/event-stream");
    });
    // Binding first makes the port known before the constructor returns; on failure port_ stays 0
    // and no thread starts.
    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) return;
    port_ = port;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

LoopbackRelay::~LoopbackRelay() {
    // stop makes listen_after_bind return, so the join that follows cannot wait forever.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::optional<RelayRequest> LoopbackRelay::first_request() const {
    std::lock_guard lock(mutex_);
    return first_;
}

std::optional<std::chrono::steady_clock::time_point> LoopbackRelay::first_request_at() const {
    std::lock_guard lock(mutex_);
    return first_at_;
}

}  // namespace lumora::codex_check
