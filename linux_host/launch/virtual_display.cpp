#include "linux_host/launch/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace linux_host {

std::optional<std::string> VirtualDisplay::start(VirtualDisplay& display,
                                                 const std::optional<std::filesystem::path>& log) {
    int logFd = -1;
    if (log) {
        logFd = open(log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd < 0) return "cannot write the X server's log " + log->string() + ": " + std::strerror(errno);
    }
    int ready[2];
    if (pipe(ready) != 0) {
        const std::string problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        if (logFd >= 0) close(logFd);
        return problem;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const std::string problem = std::string("cannot start Xvfb: ") + std::strerror(errno);
        if (logFd >= 0) close(logFd);
        return problem;
    }
    if (child == 0) {
        close(ready[0]);
        // Its start-up chatter (keymap warnings, the transport's notes) is for the log.
        if (logFd >= 0) {
            dup2(logFd, STDOUT_FILENO);
            dup2(logFd, STDERR_FILENO);
        }
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    if (logFd >= 0) close(logFd);
    display.pid = child;
    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    pollfd waiting{ready[0], POLLIN, 0};
    while (poll(&waiting, 1, 20000) > 0) {
        char buffer[16];
        const ssize_t got = read(ready[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
        if (number.find('\n') != std::string::npos) break;
    }
    close(ready[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
        display.stop();
        return std::string("Xvfb did not start (is it installed?)");
    }
    display.displayName = ":" + number;
    return std::nullopt;
}

void VirtualDisplay::stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

}  // namespace linux_host
