#include "linux_host/launch/virtual_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace linux_host {

std::optional<std::string> VirtualDisplay::start(VirtualDisplay& display) {
    int ready[2];
    if (pipe(ready) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return std::string("cannot start Xvfb: ") + std::strerror(errno);
    if (child == 0) {
        close(ready[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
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
