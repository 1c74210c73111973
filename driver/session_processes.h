#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace driver {

// One session's private WebKitWebDriver, in a process group of its own, and
// everything it starts (the program, its X server, WebKit's processes,
// bubblewrap), all marked by one entry in their environment. Main loop only.
class SessionProcesses : public std::enable_shared_from_this<SessionProcesses> {
public:
    // `folder` is the session's folder: its path is the mark, and WebKit's
    // cache (bubblewrap's bwrapinfo.json with it) goes under it.
    static std::shared_ptr<SessionProcesses> start(const std::string& webKitDriver, int port,
                                                   const std::string& folder);

    bool running() const { return pid_ > 0 && !exited_; }
    pid_t pid() const { return pid_; }
    // Ends the group and every marked process: SIGTERM, then SIGKILL for what
    // is left after a grace period. `done` runs once none is left.
    void end(std::function<void()> done);

private:
    SessionProcesses(pid_t pid, std::string mark) : pid_(pid), mark_(std::move(mark)) {}
    void signalAll(int signal);
    void waitForEnd(std::chrono::steady_clock::time_point termDeadline, bool killed, std::function<void()> done);

    pid_t pid_;
    std::string mark_;
    bool exited_ = false;
};

inline constexpr const char* sessionMarkVariable = "SOFTPHONE_DRIVER_SESSION";

}  // namespace driver
