#pragma once
// WebKit's own WebDriver driver (WebKitWebDriver) for the tests that speak to
// it directly: on a free loopback port, in a process group of its own that
// ends with the object, its output kept in a file.
#include <unistd.h>

#include <filesystem>
#include <string>

namespace test_support {

class WebKitDriverProcess {
public:
    explicit WebKitDriverProcess(std::filesystem::path logFile);
    ~WebKitDriverProcess();
    WebKitDriverProcess(const WebKitDriverProcess&) = delete;
    WebKitDriverProcess& operator=(const WebKitDriverProcess&) = delete;

    // Starts the driver; false when it does not answer within 20 s.
    bool start();
    int port() const { return port_; }
    // Ends the driver alone, as a crash would, leaving what it started; the
    // rest of its group still ends with the object.
    void killDriverOnly();
    // "driver's log:" and what it has written, for a failure's context.
    std::string log() const;

private:
    std::filesystem::path logFile_;
    pid_t process_ = -1;
    bool reaped_ = false;
    int port_ = 0;
};

}  // namespace test_support
