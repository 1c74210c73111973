#include "driver/listener_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace driver {
namespace {

// The check's connection, from its start to its socket's end, is bounded by this.
constexpr auto checkBound = std::chrono::seconds(2);
// What is left of a closed connection ends in the main context's work at
// once; this much more time lets none of it wait on a busy machine.
constexpr auto settleTime = std::chrono::milliseconds(20);

// Marks a socket whose kept reference was let go, so that a kept-alive
// connection's later requests leave it alone.
GQuark releasedMark() { return g_quark_from_static_string("softphone-driver-listener-reference-released"); }

struct Check {
    GSocket* socket = nullptr;  // the check's connection, as the server accepted it
    bool ended = false;         // its socket was finalized
};

void checkedSocketEnded(gpointer data, GObject*) { static_cast<Check*>(data)->ended = true; }

void watchCheckedSocket(SoupServer*, SoupServerMessage* message, gpointer data) {
    auto* check = static_cast<Check*>(data);
    GSocket* socket = soup_server_message_get_socket(message);
    if (check->socket != nullptr || socket == nullptr) return;
    check->socket = socket;
    g_object_weak_ref(G_OBJECT(socket), checkedSocketEnded, check);
}

void releaseKeptReference(SoupServer*, SoupServerMessage* message, gpointer) {
    GSocket* socket = soup_server_message_get_socket(message);
    if (socket == nullptr || g_object_get_qdata(G_OBJECT(socket), releasedMark()) != nullptr) return;
    g_object_set_qdata(G_OBJECT(socket), releasedMark(), GINT_TO_POINTER(1));
    // The connection, which the message holds, keeps its own reference.
    g_object_unref(socket);
}

// One request on a connection of its own, answered and closed by the
// server; the main context runs meanwhile, as the server is on it.
bool requestAndWaitForClose(int port, std::chrono::steady_clock::time_point deadline) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        close(fd);
        return false;
    }
    const std::string request = "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    std::size_t sent = 0;
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        pollfd ready{fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
        if (poll(&ready, 1, 1) <= 0) continue;
        if (sent < request.size()) {
            const ssize_t written = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (written < 0 && errno != EAGAIN && errno != EINTR) break;
            if (written > 0) sent += static_cast<std::size_t>(written);
            continue;
        }
        char buffer[512];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
    }
    close(fd);
    return closed;
}

}  // namespace

ListenerSockets releaseSocketsTheListenerKeeps(SoupServer* server, int port) {
    Check check;
    const gulong watching = g_signal_connect(server, "request-started", G_CALLBACK(watchCheckedSocket), &check);
    const auto deadline = std::chrono::steady_clock::now() + checkBound;
    const bool answered = requestAndWaitForClose(port, deadline);
    const auto settled = std::chrono::steady_clock::now() + settleTime;
    while (answered && !check.ended && std::chrono::steady_clock::now() < std::min(settled, deadline)) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        poll(nullptr, 0, 1);
    }
    g_signal_handler_disconnect(server, watching);
    if (!answered || check.socket == nullptr) {
        if (check.socket != nullptr && !check.ended)
            g_object_weak_unref(G_OBJECT(check.socket), checkedSocketEnded, &check);
        return ListenerSockets::Unknown;
    }
    if (check.ended) return ListenerSockets::Released;
    // The connection is over, its socket closed, and one reference is left:
    // the listener's. Anything else is not what this mends.
    if (!g_socket_is_closed(check.socket) || g_atomic_int_get(&G_OBJECT(check.socket)->ref_count) != 1) {
        g_object_weak_unref(G_OBJECT(check.socket), checkedSocketEnded, &check);
        return ListenerSockets::Unknown;
    }
    g_object_unref(check.socket);
    if (!check.ended) return ListenerSockets::Unknown;
    g_signal_connect(server, "request-started", G_CALLBACK(releaseKeptReference), nullptr);
    return ListenerSockets::Kept;
}

void closeWithAnswer(SoupServerMessage* message) {
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
}

}  // namespace driver
