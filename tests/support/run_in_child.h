#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

namespace test_support {

// What a forked child left behind.
struct ChildOutcome {
    std::string report;     // everything the child wrote to its report descriptor
    bool exited = false;    // ended through _exit rather than a signal
    int exitCode = -1;
    int signal = 0;         // the signal that ended it, if one did
};

// Runs `body` in a forked child and waits for it. The child writes what it
// wants the test to check to the descriptor it is given (assertions in a child
// would never reach the test), then ends with _exit(0). The test process
// should have no other threads when calling this.
inline ChildOutcome runInChild(const std::function<void(int reportFd)>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) std::abort();
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
        ::close(pipeFds[0]);
        body(pipeFds[1]);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            outcome.report.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

inline void writeReport(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// In a child: a mount namespace of its own, so that mounts made there vanish
// with it and never reach the rest of the machine. Needs CAP_SYS_ADMIN.
inline bool enterPrivateMountNamespace() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace test_support
