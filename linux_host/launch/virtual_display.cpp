#include "linux_host/launch/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace linux_host {
namespace {

constexpr const char* cookieFileName = "Xauthority";
// softphone-display-<the starting process>-XXXXXX
constexpr std::string_view cookieFolderPrefix = "softphone-display-";

// An X authority file's entry (as libXau reads it) for any display on any
// address (FamilyWild, no address, no number): the server reads only the
// cookie, and its clients take it for whichever display number it chose.
std::string wildcardEntry(const std::array<std::uint8_t, 16>& cookie) {
    std::string entry;
    auto counted = [&entry](std::string_view field) {
        entry.push_back(static_cast<char>(field.size() >> 8));
        entry.push_back(static_cast<char>(field.size() & 0xff));
        entry.append(field);
    };
    entry.append("\xff\xff", 2);  // FamilyWild
    counted("");                    // address
    counted("");                    // display number
    counted("MIT-MAGIC-COOKIE-1");
    counted(std::string_view(reinterpret_cast<const char*>(cookie.data()), cookie.size()));
    return entry;
}

// The process that made a cookie folder named `name`, or 0 for another name.
pid_t starterOf(std::string_view name) {
    if (!name.starts_with(cookieFolderPrefix)) return 0;
    name.remove_prefix(cookieFolderPrefix.size());
    pid_t starter = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), starter);
    if (error != std::errc() || end == name.data() + name.size() || *end != '-') return 0;
    return starter;
}

// Removes the cookie folders of the user's that a killed run left in
// `temporary`: those whose starting process is gone. Only the cookie file
// and the folder itself, never through a link.
void removeLeftCookies(const std::string& temporary) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temporary, error)) {
        const pid_t starter = starterOf(entry.path().filename().string());
        const bool ended = starter > 0 && kill(starter, 0) != 0 && errno == ESRCH;
        if (!ended) continue;
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) continue;
        unlink((entry.path() / cookieFileName).c_str());
        rmdir(entry.path().c_str());
    }
}

// A fresh folder only the user may enter, with the cookie file in it; the
// reason when it cannot be made.
std::optional<std::string> writeCookie(std::string& folder, std::string& file) {
    const char* given = std::getenv("TMPDIR");
    const std::string temporary = given && *given == '/' ? given : "/tmp";
    removeLeftCookies(temporary);
    std::string pattern =
        temporary + "/" + std::string(cookieFolderPrefix) + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return "cannot make a folder for the X server's cookie: " + std::string(std::strerror(errno));
    folder = pattern;
    std::array<std::uint8_t, 16> cookie{};
    if (getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size()))
        return "cannot draw the X server's cookie: " + std::string(std::strerror(errno));
    file = folder + "/" + cookieFileName;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write the X server's cookie: " + std::string(std::strerror(errno));
    const std::string entry = wildcardEntry(cookie);
    const bool written = write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    close(fd);
    if (!written) return "cannot write the X server's cookie: " + std::string(std::strerror(errno));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> VirtualDisplay::start(VirtualDisplay& display,
                                                 const std::optional<std::filesystem::path>& log) {
    if (auto problem = writeCookie(display.cookieFolder, display.authorityFile)) {
        display.stop();
        return problem;
    }
    int logFd = -1;
    if (log) {
        logFd = open(log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (logFd < 0) {
            const std::string problem = "cannot write the X server's log " + log->string() + ": " + std::strerror(errno);
            display.stop();
            return problem;
        }
    }
    int ready[2];
    if (pipe(ready) != 0) {
        const std::string problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        if (logFd >= 0) close(logFd);
        display.stop();
        return problem;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const std::string problem = std::string("cannot start Xvfb: ") + std::strerror(errno);
        if (logFd >= 0) close(logFd);
        display.stop();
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
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-auth", display.authorityFile.c_str(), "-screen", "0",
               "1280x800x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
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

void VirtualDisplay::useInThisProcess() const {
    setenv("DISPLAY", displayName.c_str(), 1);
    setenv("XAUTHORITY", authorityFile.c_str(), 1);
}

void VirtualDisplay::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    if (!authorityFile.empty()) unlink(authorityFile.c_str());
    if (!cookieFolder.empty()) rmdir(cookieFolder.c_str());
    authorityFile.clear();
    cookieFolder.clear();
}

}  // namespace linux_host
