#pragma once
// Reading a program's output until the line a test waits for.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace test_support {

// Reads `fd` into `text` until a line ends with `ending`; false when the
// stream ends or `limit` (a safety net) passes first.
inline bool readUntilLineEndingWith(int fd, const std::string& ending, std::chrono::seconds limit, std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (std::size_t checked = 0;;) {
        for (auto end = text.find('\n', checked); end != std::string::npos; end = text.find('\n', checked)) {
            if (text.substr(checked, end - checked).ends_with(ending)) return true;
            checked = end + 1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace test_support
