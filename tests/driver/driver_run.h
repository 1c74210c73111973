#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace driver_test {

// softphone-driver run as a test runner runs it: a child of the test, with
// no display, every process it starts marked by one entry of its environment.
class DriverRun {
public:
    // With `throughParent`, the driver is the child of a shell that pid() names,
    // as when a test runner's script starts it.
    // `environment` ("NAME=value") is added to the driver's.
    DriverRun(const std::string& driver, const std::vector<std::string>& arguments, const std::string& tmpdir,
              bool throughParent = false, const std::vector<std::string>& environment = {});
    ~DriverRun();  // kills the driver, if it still runs, and waits for it
    DriverRun(const DriverRun&) = delete;
    DriverRun& operator=(const DriverRun&) = delete;

    // The port of its "listening" line; 0 when none came.
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& mark() const { return mark_; }
    // Waits for the `count`th line of standard output that holds `part`.
    std::optional<std::string> waitForLine(const std::string& part, std::chrono::seconds limit, int count = 1);
    std::vector<std::string> lines();
    // Waits for the driver's end; its exit status, or nothing when it was
    // killed by a signal or did not end within `limit`.
    std::optional<int> waitForExit(std::chrono::seconds limit);

private:
    void read(int fd);

    pid_t pid_ = -1;
    int port_ = 0;
    std::string mark_;
    bool reaped_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

struct Answer {
    int status = 0;  // 0: no answer
    std::string body;
};

// One HTTP/1.1 request to 127.0.0.1:port (or [::1]:port) with the headers
// given (Host is that address unless given).
Answer request(int port, const std::string& method, const std::string& path, const std::string& body = {},
               const std::map<std::string, std::string>& headers = {}, bool overIpv6 = false);

// Sends a request to 127.0.0.1:port and closes the connection at once, as a
// client that gives up does.
void requestAndLeave(int port, const std::string& method, const std::string& path, const std::string& body);

// Whether this machine has IPv6 loopback ([::1]).
bool hasIpv6Loopback();

// The processes whose environment holds `mark`, but `except`.
std::vector<std::string> processesMarked(const std::string& mark, pid_t except = -1);
// Waits until none is marked: each one's end makes its pidfd readable. What
// is still marked once `limit` has passed.
std::vector<std::string> waitUntilNoneMarked(const std::string& mark, std::chrono::milliseconds limit,
                                             pid_t except = -1);

}  // namespace driver_test
