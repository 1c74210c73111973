#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_support {

// The read end of a pipe that stands in for standard error.
class CapturedOutput {
public:
    CapturedOutput() {
        if (::pipe(fds) != 0) std::abort();
    }
    ~CapturedOutput() {
        ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    int writeEnd() const { return fds[1]; }

    // Everything written so far; the pipe takes no more after this.
    std::string drain() {
        ::close(fds[1]);
        fds[1] = -1;
        std::string text;
        char buffer[1024];
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    int fds[2];
};

}  // namespace test_support
