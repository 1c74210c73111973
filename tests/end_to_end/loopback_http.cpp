#include "tests/end_to_end/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string lowercase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Each chunk is a hex size line, then that many bytes and a CRLF, which is skipped. Decoding stops
// at a zero size or a size line with no CRLF. For example, "5\r\nhello\r\n0\r\n\r\n" takes 5 bytes
// at 3, moves on to 10, reads size 0 and yields "hello".
std::string decodeChunked(const std::string& text) {
    std::string body;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        const auto size = std::strtoul(text.substr(at, end - at).c_str(), nullptr, 16);
        if (size == 0) break;
        body += text.substr(end + 2, size);
        at = end + 2 + size + 2;
    }
    return body;
}

}  // namespace

HttpAnswer httpRequest(int port, const std::string& method, const std::string& path, const std::string& body,
                       std::chrono::seconds timeout) {
    HttpAnswer answer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return answer;
    const auto address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return answer;
    }
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    // Only methods other than GET and DELETE are sent with a JSON Content-Type and a
    // Content-Length.
    if (method != "GET" && method != "DELETE") {
        request += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n";
    }
    request += "\r\n" + body;
    // send may write only part of the request, so this loops until all of it is out. MSG_NOSIGNAL
    // turns a closed peer into a failed send, which returns status 0, instead of SIGPIPE.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t wrote = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) {
            close(fd);
            return answer;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    std::string text;
    const auto deadline = Clock::now() + timeout;
    pollfd readable{fd, POLLIN, 0};
    // Polling in 100 ms slices rechecks the deadline. Because of Connection: close, the server
    // ends its answer by closing, and recv's 0 ends the loop.
    while (Clock::now() < deadline) {
        if (poll(&readable, 1, 100) < 0 && errno != EINTR) break;
        if (!(readable.revents & (POLLIN | POLLHUP))) continue;
        char buffer[65536];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    const auto headerEnd = text.find("\r\n\r\n");
    // A reply that does not start with "HTTP/1.1 " or has no blank line after its headers leaves
    // status 0.
    if (text.rfind("HTTP/1.1 ", 0) != 0 || headerEnd == std::string::npos) return answer;
    // Offset 9 is the first status digit, so "HTTP/1.1 204 No Content" gives 204.
    answer.status = std::atoi(text.c_str() + 9);
    // Lowercasing lets the chunked check match the header in any case.
    const std::string headers = lowercase(text.substr(0, headerEnd));
    answer.body = text.substr(headerEnd + 4);
    if (headers.find("transfer-encoding: chunked") != std::string::npos) answer.body = decodeChunked(answer.body);
    return answer;
}

bool loopbackPortAnswers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = loopback(port);
    const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

// Binding port 0 makes the kernel choose a port. The socket closes before returning, so another
// process may take the port before the caller uses it. The result is 0 on failure.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return 0;
    }
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace test_support
