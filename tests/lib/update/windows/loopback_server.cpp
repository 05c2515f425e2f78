#include "loopback_server.hpp"

#include <ws2tcpip.h>

namespace lumora::update::testing {

LoopbackServer::LoopbackServer(Replies replies) : replies_(std::move(replies)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left zero by the value-initialised address, so the system picks a free one;
    // getsockname reads it back.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    closesocket(listener_);  // ends accept()
    thread_.join();
    for (SOCKET held : held_) closesocket(held);
    WSACleanup();
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string LoopbackServer::reply(const std::string& status, const std::string& body, const std::string& headers) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

void LoopbackServer::serve() {
    while (true) {
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int n = recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // The path is the text between the first two spaces of the request line: "GET /next?x=1
        // HTTP/1.1" gives "/next?x=1", query included.
        const std::size_t start = head.find(' ') + 1;
        const std::string path = head.substr(start, head.find(' ', start) - start);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(head);
        }
        const auto found = replies_.find(path);
        const std::string answer = found == replies_.end() ? reply("404 Not Found", "") : found->second;
        if (answer.empty()) {
            held_.push_back(client);  // never answered
            continue;
        }
        send(client, answer.data(), static_cast<int>(answer.size()), 0);
        // Shutting down the send side first marks the end of the reply before the socket closes.
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}

}  // namespace lumora::update::testing
