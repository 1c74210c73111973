/*
 * Runs the RecordingServer declared in the header. The constructor binds a loopback listening
 * socket on a port the kernel chooses and starts one accepting thread running serve, which gives
 * each accepted connection a thread of its own running answer. answer reads up to the end of the
 * headers, appends the request line to `received` under `mutex`, writes one whole response and
 * closes, so each connection carries one request. The destructor raises `stopping` and shuts the
 * listening socket down, which the 100 ms polls in both loops notice, then joins the accepting
 * thread before the answering ones.
 */
#include "tests/security/recording_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test_support {
namespace {

// The type comes from substrings of the whole path, and the first match wins: "/import-style.css"
// contains "import", so it is served as text/javascript and never reaches the "style" check.
std::string contentTypeFor(const std::string& path) {
    for (const char* script : {"script", "import"}) {
        if (path.find(script) != std::string::npos) return "text/javascript";
    }
    if (path.find("style") != std::string::npos) return "text/css";
    if (path.find("eventsource") != std::string::npos) return "text/event-stream";
    if (path.find("frame") != std::string::npos) return "text/html";
    return "application/octet-stream";
}

// Each body is a minimal well-formed body of its type; any other type gets the single byte "x".
std::string bodyFor(const std::string& type) {
    if (type == "text/javascript") return "void 0;\n";
    if (type == "text/css") return "p {}\n";
    if (type == "text/event-stream") return "data: x\n\n";
    if (type == "text/html") return "<p>frame</p>\n";
    return "x";
}

}  // namespace

RecordingServer::RecordingServer(std::string redirectTo) : redirectTo(std::move(redirectTo)) {
    listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The value-initialised address leaves the port at zero, so bind takes a free port and
    // getsockname reads back which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listening, 64) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // boundPort then stays 0 and no accepting thread starts; the destructor's joinable check
        // copes with that.
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
        return;
    }
    boundPort = ntohs(address.sin_port);
    accepting = std::thread([this] { serve(); });
}

RecordingServer::~RecordingServer() {
    stopping = true;
    shutdown(listening, SHUT_RDWR);
    // The accepting thread is joined first because only it appends to `answering`; walking that
    // vector while serve could still grow it would race.
    if (accepting.joinable()) accepting.join();
    for (auto& thread : answering) thread.join();
    close(listening);
}

std::string RecordingServer::origin(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(boundPort);
}

std::vector<std::string> RecordingServer::requests() const {
    // A copy is returned under the lock, since answer threads append concurrently.
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

void RecordingServer::serve() {
    while (!stopping) {
        pollfd waiting{listening, POLLIN, 0};
        // The 100 ms timeout bounds how long a stop waits; a timeout or a failed poll just loops
        // to recheck `stopping`.
        if (poll(&waiting, 1, 100) <= 0) continue;
        const int connection = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // A connection opened ahead of its request must not hold up the others.
        answering.emplace_back([this, connection] { answer(connection); });
    }
}

void RecordingServer::answer(int connection) {
    std::string request;
    char buffer[4096];
    // Only the headers are read, up to the first blank line, and any body is ignored; end of
    // stream, a read error or a stop also ends the loop.
    while (request.find("\r\n\r\n") == std::string::npos && !stopping) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 100) == 0) continue;
        const ssize_t got = read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const auto lineEnd = request.find("\r\n");
    // A client that closed before a whole request line arrived is dropped unrecorded.
    if (lineEnd == std::string::npos) {
        close(connection);
        return;
    }
    // "METHOD /path HTTP/1.1" kept as "METHOD /path".
    std::string line = request.substr(0, lineEnd);
    line = line.substr(0, line.rfind(' '));
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(line);
    }
    // "GET /redirect/a HTTP/1.1" became "GET /redirect/a" above, and the path here is
    // "/redirect/a".
    const std::string path = line.substr(line.find(' ') + 1);
    std::string answer;
    if (path.starts_with("/redirect/")) {
        answer = "HTTP/1.1 302 Found\r\nLocation: " + redirectTo + path.substr(std::string("/redirect").size()) +
                 "\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        const std::string type = contentTypeFor(path);
        const std::string body = bodyFor(type);
        answer = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    if (write(connection, answer.data(), answer.size()) < 0) {
        // The page went away: nothing to answer.
    }
    close(connection);
}

}  // namespace test_support
