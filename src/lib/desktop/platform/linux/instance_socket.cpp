/*
 * Keeps one running copy per socket path. claim_or_hand_over first tries to connect to the path
 * and send a line, and if that works it returns nullptr so the caller can exit. Otherwise it
 * removes the leftover file and listens there with a GSocketService, and each accepted connection
 * whose peer has this process's uid calls on_second_launch; what the peer sends is never read. The
 * Impl is shared with the incoming handler by raw pointer, so the destructor stops the service
 * before the Impl goes away, then deletes the socket file.
 */
#include "desktop/platform/linux/instance_socket.hpp"

#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

namespace lumora::desktop {

struct InstanceSocket::Impl {
    std::filesystem::path path;
    std::function<void()> on_second_launch;
    GSocketService* service = nullptr;
};

namespace {

// True only when a listener accepted the connection and all five bytes were written; a missing
// file or a refused connection gives false.
bool hand_over(const std::filesystem::path& path) {
    GSocketClient* client = g_socket_client_new();
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    bool handed = false;
    if (connection != nullptr) {
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        handed = g_output_stream_write_all(out, "show\n", 5, nullptr, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_object_unref(address);
    g_object_unref(client);
    return handed;
}

// Returning TRUE marks the connection as handled; no reference to it is kept, so it is dropped
// once the handler returns.
gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* impl = static_cast<InstanceSocket::Impl*>(data);
    // The folder is private already; the peer must still be this user.
    GCredentials* peer = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    // A peer whose credentials cannot be read counts as another user.
    const bool same_user = peer != nullptr && g_credentials_get_unix_user(peer, nullptr) == ::getuid();
    if (peer != nullptr) {
        g_object_unref(peer);
    }
    if (same_user && impl->on_second_launch) {
        impl->on_second_launch();
    }
    return TRUE;
}

}  // namespace

std::unique_ptr<InstanceSocket> InstanceSocket::claim_or_hand_over(const std::filesystem::path& socket_path,
                                                                   std::function<void()> on_second_launch) {
    auto impl = std::make_unique<Impl>();
    impl->path = socket_path;
    impl->on_second_launch = std::move(on_second_launch);
    if (hand_over(socket_path)) {
        return nullptr;
    }
    // Nobody answers: a socket file left by a copy that died.
    ::unlink(socket_path.c_str());
    // If adding the address fails below, the service still starts but has nothing to accept on, so
    // on_second_launch never runs.
    impl->service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(impl->service), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        // Start anyway, just without the hand-over.
        g_clear_error(&error);
    }
    g_object_unref(address);
    g_signal_connect(impl->service, "incoming", G_CALLBACK(on_incoming), impl.get());
    g_socket_service_start(impl->service);
    return std::unique_ptr<InstanceSocket>(new InstanceSocket(std::move(impl)));
}

InstanceSocket::InstanceSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceSocket::~InstanceSocket() {
    g_socket_service_stop(impl_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
    g_object_unref(impl_->service);
    ::unlink(impl_->path.c_str());
}

}  // namespace lumora::desktop
