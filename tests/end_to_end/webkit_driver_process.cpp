/*
 * Runs the WebDriver program as a child in its own process group, writing its output to a file.
 * start returns true once the driver answers on a free loopback port. killDriverOnly ends and
 * reaps just the child; the destructor then kills the whole group.
 */
#include "tests/end_to_end/webkit_driver_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "tests/end_to_end/loopback_http.h"
#include "tests/support/temporary_directory.h"

namespace test_support {

namespace {
const char* const driverProgram = "/usr/bin/WebKitWebDriver";
}

WebKitDriverProcess::WebKitDriverProcess(std::filesystem::path logFile) : logFile_(std::move(logFile)) {}

namespace {
// Waits so the child leaves no zombie, retrying when a signal interrupts the wait; any other error
// ends the loop.
void reap(pid_t process) {
    while (waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
    }
}
}  // namespace

WebKitDriverProcess::~WebKitDriverProcess() {
    if (process_ <= 0) return;
    // The negative id signals the whole group, so whatever the driver started dies too, even after
    // killDriverOnly ended the driver itself.
    kill(-process_, SIGKILL);
    if (!reaped_) reap(process_);
}

void WebKitDriverProcess::killDriverOnly() {
    if (process_ <= 0 || reaped_) return;
    kill(process_, SIGKILL);
    reap(process_);
    reaped_ = true;
}

bool WebKitDriverProcess::start() {
    port_ = freeLoopbackPort();
    process_ = fork();
    if (process_ == 0) {
        setpgid(0, 0);
        const int log = open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        // The program it starts brings its own display (--headless).
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        const std::string portOption = "--port=" + std::to_string(port_);
        execl(driverProgram, driverProgram, portOption.c_str(), "--host=127.0.0.1", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent sets the group as well as the child, so it exists whichever of them runs first.
    setpgid(process_, process_);
    // The driver tells no one when it listens: asking it is the only sign, so ask again a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Any answer but 200, including none at all, counts as not ready yet.
    while (httpRequest(port_, "GET", "/status").status != 200) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::string WebKitDriverProcess::log() const { return "driver's log:\n" + readFile(logFile_); }

}  // namespace test_support
