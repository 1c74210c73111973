// libsoup's listener and the connections it accepts, answered as the driver
// answers: every connection ends with its answer, whatever the client asked,
// and its socket with it.
#include "driver/listener_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using driver::ListenerSockets;
using Clock = std::chrono::steady_clock;

// The longest that exchange or waitForSocketsToEnd keeps running the server; a connection the
// server has not closed by then makes exchange return "".
constexpr auto bound = std::chrono::seconds(5);

// Dispatches whatever is ready on the default main context without blocking, and returns once an
// iteration dispatches nothing. The server lives on this thread, so its accepts, reads and writes
// only progress when this runs.
void runPending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The sockets the server accepted, and those of them still alive (a freed
// socket's address may be a later one's, so they are marked, not looked up).
struct Sockets {
    // seen counts every distinct socket ever marked, across all cases; alive holds those whose
    // weak reference has not fired yet.
    std::size_t seen = 0;
    std::set<GSocket*> alive;
};

// The key of the mark that socketSeen sets on each socket as data attached to the object.
GQuark seenMark() { return g_quark_from_static_string("listener-sockets-test-seen"); }

// The weak-reference notify, run as a socket is finalized; taking it out of alive is how
// waitForSocketsToEnd learns that the socket has ended.
void socketEnded(gpointer data, GObject* socket) {
    static_cast<Sockets*>(data)->alive.erase(reinterpret_cast<GSocket*>(socket));
}

// Handles request-started. Several requests on one kept-alive connection share a socket, so the
// mark counts each socket once; a message with no socket is ignored.
void socketSeen(SoupServer*, SoupServerMessage* message, gpointer data) {
    auto* sockets = static_cast<Sockets*>(data);
    GSocket* socket = soup_server_message_get_socket(message);
    if (socket == nullptr || g_object_get_qdata(G_OBJECT(socket), seenMark()) != nullptr) return;
    g_object_set_qdata(G_OBJECT(socket), seenMark(), GINT_TO_POINTER(1));
    ++sockets->seen;
    sockets->alive.insert(socket);
    // The weak reference points at the fixture's Sockets, so TearDown must drop it for any socket
    // that outlives the test.
    g_object_weak_ref(G_OBJECT(socket), socketEnded, sockets);
}

// Answers every path with 200 and the path itself as the body, so each answer shows which request
// it belongs to.
void answer(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, path, std::strlen(path));
    driver::closeWithAnswer(message);
}

class ListenerSocketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // From here on, a GLib warning or critical aborts the test.
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
        server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, nullptr, answer, nullptr, nullptr);
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        // Port 0 lets the kernel pick a free port; the chosen one is read back from the server's
        // URIs.
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        ASSERT_TRUE(soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), nullptr));
        g_object_unref(address);
        g_object_unref(loopback);
        GSList* uris = soup_server_get_uris(server);
        port = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    void TearDown() override {
        // The fixture and its Sockets are destroyed after TearDown, so a socket finalized later
        // must not call socketEnded with a dangling pointer.
        for (GSocket* socket : sockets.alive) g_object_weak_unref(G_OBJECT(socket), socketEnded, &sockets);
        soup_server_disconnect(server);
        g_object_unref(server);
        runPending();
    }

    int connectClient() const {
        // Non-blocking, because the server runs on this same thread: a blocking call would stop it
        // from accepting or answering.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // errno is read only when connect failed; EINPROGRESS means the connection completes
        // later, which exchange waits for by polling for POLLOUT.
        EXPECT_TRUE(connected == 0 || errno == EINPROGRESS) << std::strerror(errno);
        return fd;
    }
    // One request and what came back until the server closed the
    // connection, the server running meanwhile; "" when it was not closed
    // within the bound.
    std::string exchange(int fd, const std::string& path, const char* connection) {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: " + connection + "\r\n\r\n";
        std::size_t sent = 0;
        std::string received;
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline) {
            runPending();
            // The client waits to write until the whole request is sent, then waits to read. The 1
            // ms timeout keeps the loop turning, so runPending runs often.
            pollfd ready{fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
            if (poll(&ready, 1, 1) <= 0) continue;
            if (sent < request.size()) {
                const ssize_t written = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
                // A partial send advances sent; a failed one is retried on the next turn.
                if (written > 0) sent += static_cast<std::size_t>(written);
                continue;
            }
            char buffer[1024];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            // A read of 0 bytes is the server's close, the only way to return what came back.
            if (got == 0) return received;
            // A real error is reported like a timeout, as "".
            if (got < 0 && errno != EAGAIN && errno != EINTR) return "";
            if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
        }
        return "";
    }
    // Runs the server until every socket it accepted has ended, or the bound.
    void waitForSocketsToEnd() {
        const auto deadline = Clock::now() + bound;
        while (!sockets.alive.empty() && Clock::now() < deadline) {
            runPending();
            // With no descriptors, poll is just a 1 ms sleep between dispatches.
            poll(nullptr, 0, 1);
        }
    }

    SoupServer* server = nullptr;
    int port = 0;
    Sockets sockets;
};

TEST_F(ListenerSocketsTest, EveryConnectionEndsWithItsAnswerAndItsSocketWithIt) {
    // The test stops here if the listener's way of keeping sockets is Unknown.
    ASSERT_NE(driver::releaseSocketsTheListenerKeeps(server, port), ListenerSockets::Unknown);
    g_signal_connect(server, "request-started", G_CALLBACK(socketSeen), &sockets);

    struct Case {
        const char* name;
        const char* connection;  // what the client asks of its connection
    };
    const std::vector<Case> cases{
        {"a client that asks to close", "close"},
        {"a client that would keep its connection", "keep-alive"},
    };
    constexpr int connections = 3;
    for (const auto& c : cases) {
        // seen is cumulative across cases, so each case counts only from this value.
        const std::size_t before = sockets.seen;
        for (int i = 0; i < connections; ++i) {
            const int fd = connectClient();
            const std::string path = "/" + std::to_string(i);
            const auto answered = exchange(fd, path, c.connection);
            close(fd);
            // An rfind at position 0 tests whether the answer starts with the status line.
            EXPECT_EQ(answered.rfind("HTTP/1.1 200", 0), 0u) << c.name << ": " << answered;
            EXPECT_NE(answered.find("\r\nConnection: close\r\n"), std::string::npos) << c.name << ": " << answered;
            // The body is the request's path, for example "/2", so this proves the answer is this
            // request's own.
            EXPECT_TRUE(answered.ends_with(path)) << c.name << ": " << answered;
        }
        waitForSocketsToEnd();
        // Each connection must have had a socket of its own: three new ones for each case.
        EXPECT_EQ(sockets.seen - before, static_cast<std::size_t>(connections)) << c.name;
        EXPECT_EQ(sockets.alive.size(), 0u) << c.name << ": sockets left behind";
    }
}

}  // namespace
