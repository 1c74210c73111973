#pragma once

#include <chrono>
#include <string>

namespace test_support {

struct HttpAnswer {
    int status = 0;  // 0: no answer (nothing listening, or cut off)
    std::string body;
};

// One HTTP/1.1 request to 127.0.0.1:port, over a connection of its own,
// given up on after `timeout`.
HttpAnswer httpRequest(int port, const std::string& method, const std::string& path, const std::string& body = {},
                       std::chrono::seconds timeout = std::chrono::seconds(60));

// Whether something accepts connections at 127.0.0.1:port.
bool loopbackPortAnswers(int port);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

}  // namespace test_support
