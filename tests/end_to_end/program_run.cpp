/*
 * Runs the program under test as a child process and gathers both output streams until they close,
 * a deadline passes or a short grace after exit ends. It can also ask the program to end once a
 * given stdout line appears. The child gets a process group of its own, and the whole group is
 * killed afterwards. Output is split into lines: rawOutput keeps the page console marks and output
 * drops them, and describe and countLines read those lines.
 */
#include "tests/end_to_end/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// getline drops each newline and still keeps a final line that has none; "a\n\nb" gives three
// lines, the middle one empty.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The program marks the page's console lines "[page console.<level>] ";
// tests read them as the page wrote them. (Escaping leaves plain text as it is.)
std::string withoutPageMark(const std::string& line) {
    static const std::string mark = "[page console.";
    // This is a prefix test. "[page console.log] hi" becomes "hi", while a marked line without "]
    // " is kept whole.
    if (line.rfind(mark, 0) != 0) return line;
    const auto end = line.find("] ", mark.size());
    return end == std::string::npos ? line : line.substr(end + 2);
}

// Keeps one entry for each raw line and in the same order, so output and rawOutput line up.
std::vector<std::string> pageText(const std::vector<std::string>& lines) {
    std::vector<std::string> read;
    for (const auto& line : lines) read.push_back(withoutPageMark(line));
    return read;
}

// Whether a line completed since `checked` reads `line`; moves `checked` on.
bool completesLine(const std::string& text, std::size_t& checked, const std::string& line) {
    // Only lines already ended by '\n' are checked. A partial last line leaves `checked` at its
    // start, so it is read again once it is complete.
    for (auto end = text.find('\n', checked); end != std::string::npos; end = text.find('\n', checked)) {
        const bool found = withoutPageMark(text.substr(checked, end - checked)) == line;
        checked = end + 1;
        if (found) return true;
    }
    return false;
}

}  // namespace

ProgramRun runProgram(const ProgramLaunch& launch) {
    ProgramRun run;
    int out[2];
    int err[2];
    // Each dup2 copy loses O_CLOEXEC, so the executed program inherits only its stdout and stderr
    // from these pipes.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        run.errors = "cannot make pipes";
        return run;
    }
    // argv points into argumentText, which therefore has to live until execv; argv[0] is the
    // program path.
    std::vector<std::string> argumentText{launch.program};
    argumentText.insert(argumentText.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argumentText) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    // In its own process group the child and everything it starts can be killed together by
    // kill(-child). The display variables are cleared so the program sees a display only when
    // launch.display names one.
    if (child == 0) {
        setpgid(0, 0);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (launch.display) setenv("DISPLAY", launch.display->c_str(), 1);
        for (const auto& variable : launch.environment) putenv(const_cast<char*>(variable.c_str()));
        execv(launch.program.c_str(), argv.data());
        _exit(127);
    }
    // The parent sets the group as well, so that the group exists before any kill(-child),
    // whichever process runs first.
    setpgid(child, child);
    // The parent closes its write ends so that reads reach end-of-file once the child and its
    // descendants close theirs.
    close(out[1]);
    close(err[1]);

    std::string outText;
    std::size_t checkedOutput = 0;
    const auto deadline = Clock::now() + launch.timeout;
    std::optional<Clock::time_point> exitedAt;
    bool terminated = false;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    int status = 0;
    while (open > 0) {
        if (Clock::now() > deadline) {
            run.timedOut = true;
            break;
        }
        // Helpers the program started may keep the pipes open a little after it ends.
        if (exitedAt && Clock::now() - *exitedAt > std::chrono::seconds(2)) break;
        // A 100 ms poll timeout keeps the deadline, the exit grace and the waitpid check running
        // even when there is no output.
        if (poll(fds, 2, 100) < 0 && errno != EINTR) break;
        for (auto& fd : fds) {
            // POLLHUP is read too, because the end of a stream shows up as a read returning 0.
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t got = read(fd.fd, buffer, sizeof buffer);
            // End-of-file or a read error closes that stream and marks it skipped for later polls.
            if (got <= 0) {
                close(fd.fd);
                fd.fd = -1;
                --open;
                continue;
            }
            (fd.fd == out[0] ? outText : run.errors).append(buffer, static_cast<std::size_t>(got));
        }
        // Sends SIGTERM at most once. completesLine resumes from checkedOutput, so each line is
        // checked only once.
        if (!terminated && launch.terminateAfterLine &&
            completesLine(outText, checkedOutput, *launch.terminateAfterLine)) {
            if (launch.beforeTerminating) launch.beforeTerminating(child);
            kill(child, SIGTERM);
            terminated = true;
        }
        // Reaps without blocking and records when the exit happened, which starts the 2-second
        // grace above.
        if (!exitedAt && waitpid(child, &status, WNOHANG) == child) exitedAt = Clock::now();
    }
    // SIGKILL goes to the whole group in every case, which also ends helpers that are still
    // running or a program that has hung.
    kill(-child, SIGKILL);
    if (!exitedAt) {
        // A blocking wait, retried on EINTR, for a child that has not been reaped yet.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    // exitStatus stays empty after a timeout or a death by signal, including an unhandled SIGTERM
    // from terminateAfterLine.
    if (WIFEXITED(status) && !run.timedOut) run.exitStatus = WEXITSTATUS(status);
    run.rawOutput = splitLines(outText);
    run.output = pageText(run.rawOutput);
    return run;
}

std::string describe(const ProgramRun& run) {
    std::string text = "standard output:\n";
    for (const auto& line : run.output) text += "  " + line + "\n";
    return text + "standard error:\n" + run.errors;
}

// Counts whole-line matches against the unmarked output, not substrings.
long countLines(const ProgramRun& run, const std::string& line) {
    return std::count(run.output.begin(), run.output.end(), line);
}

}  // namespace test_support
