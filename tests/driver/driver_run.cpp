/*
 * Starts softphone-driver as a child of the test and follows it until it and everything it started
 * have ended. The child's standard output goes through a pipe to a reader thread, its standard
 * error is appended to a log in the given directory, the display variables are removed, and a
 * random environment entry marks it and every process that inherits its environment. The reader
 * splits output into lines under a mutex and wakes waitForLine through a condition variable; the
 * constructor uses this to learn the port. The destructor kills and reaps the driver unless
 * waitForExit already reaped it, waits for the marked processes, then joins the reader. The free
 * functions are a raw HTTP client over loopback, an IPv6 loopback probe, and a /proc scan for the
 * mark with a pidfd-based wait.
 */
#include "tests/driver/driver_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "tests/support/temporary_directory.h"

namespace driver_test {
namespace {

using Clock = std::chrono::steady_clock;

// Eight random bytes become 16 hex digits after "SOFTPHONE_DRIVER_TEST=", so one run's processes
// are unlikely to share the mark with another's; when getrandom returns fewer bytes, a fixed mark
// is used.
std::string randomMark() {
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) return "SOFTPHONE_DRIVER_TEST=unrandom";
    std::string mark = "SOFTPHONE_DRIVER_TEST=";
    for (const unsigned char byte : bytes) {
        char hex[3];
        // Each byte gives two lowercase hex digits, e.g. 10 gives "0a"; hex holds the two digits
        // and the terminating NUL.
        std::snprintf(hex, sizeof hex, "%02x", byte);
        mark += hex;
    }
    return mark;
}

}  // namespace

// When pipe2 fails the run is left with pid -1 and port 0, so port() reports that no listening
// line came.
DriverRun::DriverRun(const std::string& driver, const std::vector<std::string>& arguments, const std::string& tmpdir,
                     bool throughParent, const std::vector<std::string>& environment)
    : mark_(randomMark()) {
    int output[2];
    // O_CLOEXEC keeps the pipe's original ends out of the executed program; only the copy dup2
    // makes as standard output survives exec, so end of file reaches the reader once the driver
    // and everything that inherited its output have closed it.
    if (pipe2(output, O_CLOEXEC) != 0) return;
    const std::string tmpVariable = "TMPDIR=" + tmpdir;
    const std::string errorLog = tmpdir + "/driver-errors.log";
    std::vector<std::string> argv{driver};
    // The shell gets $0 = "sh" and $@ = driver plus arguments, starts the driver in the background
    // and waits, so pid_ names the shell and the driver is its child.
    if (throughParent) argv = {"/bin/sh", "-c", "\"$@\" & wait", "sh", driver};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Only the child runs the block below; execv does not search PATH, and 127 is the exit status
    // when exec fails.
    pid_ = fork();
    if (pid_ == 0) {
        dup2(output[1], STDOUT_FILENO);
        // Standard error is appended, with mode 0600, to the log the tests print; if open fails it
        // stays the test's own.
        const int log = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log >= 0) dup2(log, STDERR_FILENO);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // putenv keeps the pointer rather than a copy; the child's copies of these strings stay
        // alive until execv, which passes the environment on.
        putenv(const_cast<char*>(mark_.c_str()));
        putenv(const_cast<char*>(tmpVariable.c_str()));
        for (const auto& variable : environment) putenv(const_cast<char*>(variable.c_str()));
        std::vector<char*> args;
        for (auto& argument : argv) args.push_back(argument.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent drops its write end; otherwise the reader would never see end of file.
    close(output[1]);
    // The reader thread owns the read end and closes it when it is done.
    reader_ = std::thread([this, fd = output[0]]() { read(fd); });
    if (const auto line = waitForLine("softphone-driver: listening on http://127.0.0.1:", std::chrono::seconds(10))) {
        std::smatch found;
        if (std::regex_search(*line, found, std::regex(":([0-9]+) \\(max [0-9]+ sessions\\)$")))
            port_ = std::stoi(found[1]);
    }
}

// Skipped once waitForExit has reaped the driver, since its pid may then belong to another
// process; waitpid is retried when a signal interrupts it.
DriverRun::~DriverRun() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // Its children end with it; the test waits for that, so that none outlives it.
    waitUntilNoneMarked(mark_, std::chrono::seconds(5));
    // Joined last: the reader only ends once every holder of the output pipe has ended, which the
    // wait above covers.
    if (reader_.joinable()) reader_.join();
}

// Whole lines, without their '\n', move to lines_ under the lock and waiters are woken after each
// chunk; a partial line waits in pending for the next read, and one left at end of file is
// dropped. closed_ lets waiters stop once output can no longer come.
void DriverRun::read(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::lock_guard lock(mutex_);
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            lines_.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        arrived_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    closed_ = true;
    arrived_.notify_all();
}

// Each wake rescans every line and counts the matches, so count 2 returns the second line holding
// part; a count below 1 never matches. Returns nothing on timeout, or once output has closed
// without a match.
std::optional<std::string> DriverRun::waitForLine(const std::string& part, std::chrono::seconds limit, int count) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    arrived_.wait_for(lock, limit, [&]() {
        int seen = 0;
        for (const auto& line : lines_)
            if (line.find(part) != std::string::npos && ++seen == count) found = line;
        return found || closed_;
    });
    return found;
}

// A copy taken under the lock, since the reader may still be appending.
std::vector<std::string> DriverRun::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

// A pidfd becomes readable when the process ends, so poll waits at most limit; if pidfd_open fails
// there is no wait, only the check below. reaped_ keeps the destructor from killing the pid
// afterwards; with throughParent the status is the shell's.
std::optional<int> DriverRun::waitForExit(std::chrono::seconds limit) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        pollfd end{pidfd, POLLIN, 0};
        poll(&end, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
        close(pidfd);
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    reaped_ = true;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// Sends one request and reads until the server closes, which Connection: close asks for. The
// status comes from the status line and the body is everything after the first blank line, with no
// transfer decoding; any failure leaves status 0.
Answer request(int port, const std::string& method, const std::string& path, const std::string& body,
               const std::map<std::string, std::string>& headers, bool overIpv6) {
    Answer answer;
    const int fd = socket(overIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return answer;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_port = htons(static_cast<uint16_t>(port));
    address6.sin6_addr = in6addr_loopback;
    const int connected = overIpv6 ? connect(fd, reinterpret_cast<const sockaddr*>(&address6), sizeof address6)
                                   : connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (connected != 0) {
        close(fd);
        return answer;
    }
    // emplace leaves a caller's Host in place, while Connection and Content-Length always
    // override; Content-Type is only added with a body. The map writes headers sorted by name.
    auto all = headers;
    all.emplace("Host", (overIpv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port));
    all["Connection"] = "close";
    all["Content-Length"] = std::to_string(body.size());
    if (!body.empty()) all["Content-Type"] = "application/json; charset=utf-8";
    std::string text = method + " " + path + " HTTP/1.1\r\n";
    for (const auto& [name, value] : all) text += name + ": " + value + "\r\n";
    text += "\r\n" + body;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a short send counts as
    // failure.
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        close(fd);
        return answer;
    }
    std::string reply;
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    std::smatch status;
    // E.g. "HTTP/1.1 404 Not Found" gives 404; a reply without a status line gives status 0.
    if (!std::regex_search(reply, status, std::regex("^HTTP/1\\.[01] ([0-9]{3})"))) return answer;
    answer.status = std::stoi(status[1]);
    const auto headerEnd = reply.find("\r\n\r\n");
    answer.body = headerEnd == std::string::npos ? "" : reply.substr(headerEnd + 4);
    return answer;
}

// The request is sent whole, the send result is ignored and the socket closed without reading, so
// the server's answer has nowhere to go.
void requestAndLeave(int port, const std::string& method, const std::string& path, const std::string& body) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
        send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    close(fd);
}

// The zeroed address has port 0, so the kernel picks a free one; the bind succeeds only when [::1]
// is configured.
bool hasIpv6Loopback() {
    const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return bound;
}

// Scans the numeric /proc entries, skipping except, and counts a process as marked when one
// NUL-separated environment entry equals mark exactly. Each result is "pid: command line" with the
// NULs turned to spaces; if /proc cannot be read the list is empty.
std::vector<std::string> processesMarked(const std::string& mark, pid_t except) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit) || std::stol(name) == except) continue;
        const auto environment = test_support::readFile(entry.path() / "environ");
        bool marked = false;
        for (std::size_t start = 0; start < environment.size() && !marked;) {
            // The last entry may lack a trailing NUL: find then gives npos and the entry runs to
            // the end.
            const auto stop = std::min(environment.find('\0', start), environment.size());
            marked = environment.compare(start, stop - start, mark) == 0;
            start = stop + 1;
        }
        if (!marked) continue;
        auto command = test_support::readFile(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        found.push_back(name + ": " + command);
    }
    return found;
}

// Alternates between a scan and a poll on the pidfds of what is left, until nothing is marked or
// the deadline passes; a poll that times out ends the loop with one last scan. std::stol reads the
// pid before ": ". When no pidfd opens, the processes are likely gone, so it rescans at once.
std::vector<std::string> waitUntilNoneMarked(const std::string& mark, std::chrono::milliseconds limit, pid_t except) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = processesMarked(mark, except);
        if (left.empty() || Clock::now() > deadline) return left;
        std::vector<pollfd> ends;
        for (const auto& process : left) {
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(std::stol(process)), 0));
            if (pidfd >= 0) ends.push_back({pidfd, POLLIN, 0});
        }
        // Clamped at 0 below so a passed deadline makes poll return at once.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Each ends soon after it becomes readable; one at a time is enough.
        const int ready = ends.empty() ? 1 : poll(ends.data(), ends.size(), std::max(0, static_cast<int>(wait.count())));
        for (const auto& end : ends) close(end.fd);
        if (ready == 0) return processesMarked(mark, except);
    }
}

}  // namespace driver_test
