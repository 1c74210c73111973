#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// An HTTP server on 127.0.0.1, at a port of its own, that keeps the request
// line of every request it gets ("GET /path"), WebSocket handshakes among
// them, and answers each on a connection of its own: /redirect/NAME with a
// redirect to `redirectTo` + "/NAME", other paths with a small body of a
// type their name suggests, readable from any origin.
class RecordingServer {
public:
    explicit RecordingServer(std::string redirectTo = {});
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int port() const { return boundPort; }
    // "http://127.0.0.1:PORT", or with another scheme.
    std::string origin(const std::string& scheme = "http") const;
    // The request lines so far, in the order they came.
    std::vector<std::string> requests() const;

private:
    void serve();
    void answer(int connection);

    std::string redirectTo;
    int listening = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> received;
    std::vector<std::thread> answering;
    std::thread accepting;
};

}  // namespace test_support
