// Standard error of the program and of the processes it starts, read from a
// pipe in its place: WebKit's console messages reach the page's console, the
// program's own lines the terminal, the chatter the run's log (or, verbose,
// the terminal), and nothing written before the end is lost.
#include "linux_host/system/process_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>
#include <mutex>
#include <string>

#include "tests/support/run_in_child.h"
#include "tests/support/temporary_directory.h"

namespace {

using linux_host::ProcessOutput;

// The lines of `text`, in order: the terminal's lines from different writers
// arrive in no fixed order.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

void writeAll(int fd, const std::string& text) {
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
}

// A run in a child of the test: a helper process writes to the standard
// error it inherited, the program to std::cerr; the console messages come
// back in the report, one "level|text" a line, WebKit's security messages
// also as "security|text".
std::string captured(const std::filesystem::path& terminal, const std::filesystem::path& log, bool verbose) {
    const auto outcome = test_support::runInChild([&](int report) {
        const int fd = ::open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        std::mutex mutex;
        std::string lines;
        std::string problem;
        auto output = ProcessOutput::start({[&](const std::string& level, const std::string& text) {
                                                std::lock_guard<std::mutex> lock(mutex);
                                                lines += level + "|" + text + "\n";
                                            },
                                            verbose ? std::filesystem::path() : log, verbose,
                                            [&](const std::string& text) {
                                                std::lock_guard<std::mutex> lock(mutex);
                                                lines += "security|" + text + "\n";
                                            }},
                                           problem);
        if (!output) {
            writeAll(report, "no capture: " + problem);
            return;
        }
        const pid_t helper = ::fork();
        if (helper == 0) {
            writeAll(STDERR_FILENO, "app://bundle/worker.js:3:14: CONSOLE ERROR worker\nerror\n");
            writeAll(STDERR_FILENO, "\n** (WebKitWebProcess:2): WARNING **: 00:44:48.493: Can't connect to a11y bus\n");
            writeAll(STDERR_FILENO, "CONSOLE JS ERROR Unhandled Promise Rejection: Error: late\n");
            writeAll(STDERR_FILENO, "app://bundle/a.html:5:1: CONSOLE SECURITY ERROR Refused to connect to http://x/\n");
            // The page's own console.error, whatever it says, is no message of WebKit's.
            writeAll(STDERR_FILENO, "CONSOLE ERROR Refused to connect to http://y/\n");
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(helper, &status, 0);
        std::cerr << "softphone: the program's own line\n" << std::flush;
        writeAll(STDERR_FILENO, "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n");
        output->finish();
        // After the end, standard error is the terminal again.
        writeAll(STDERR_FILENO, "after the end\n");
        std::lock_guard<std::mutex> lock(mutex);
        writeAll(report, lines);
    });
    EXPECT_TRUE(outcome.exited) << outcome.signal;
    return outcome.report;
}

TEST(ProcessOutput, RoutesWhatEveryProcessWritesAndLosesNothingWrittenBeforeTheEnd) {
    const std::string consoleLines =
        "error|worker\nerror\n"
        "error|Unhandled Promise Rejection: Error: late\n"
        "error|Refused to connect to http://x/ (app://bundle/a.html:5:1)\n"
        "security|Refused to connect to http://x/ (app://bundle/a.html:5:1)\n"
        "error|Refused to connect to http://y/\n";
    const std::string chatter =
        "\n** (WebKitWebProcess:2): WARNING **: 00:44:48.493: Can't connect to a11y bus\n"
        "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n";
    const struct {
        bool verbose;
        std::string terminal;
        std::string log;
    } cases[] = {
        {false, "softphone: the program's own line\nafter the end\n", chatter},
        {true,
         "\n** (WebKitWebProcess:2): WARNING **: 00:44:48.493: Can't connect to a11y bus\n"
         "softphone: the program's own line\n"
         "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n"
         "after the end\n",
         ""},
    };
    for (const auto& c : cases) {
        const test_support::TemporaryDirectory directory;
        const auto terminal = directory.path() / "terminal";
        const auto log = directory.path() / "output.log";
        EXPECT_EQ(captured(terminal, log, c.verbose), consoleLines) << c.verbose;
        EXPECT_EQ(sortedLines(test_support::readFile(terminal)), sortedLines(c.terminal)) << c.verbose;
        EXPECT_EQ(std::filesystem::exists(log) ? test_support::readFile(log) : "", c.log) << c.verbose;
    }
}

TEST(ProcessOutput, WhatTheProgramWroteBeforeAnAbortReachesTheTerminal) {
    const test_support::TemporaryDirectory directory;
    const auto terminal = directory.path() / "terminal";
    const auto outcome = test_support::runInChild([&](int) {
        const int fd = ::open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        std::string problem;
        auto output = ProcessOutput::start({nullptr, directory.path() / "output.log", false}, problem);
        if (!output) ::_exit(4);
        const std::string line = "Queue check failed: f (a.cpp:3) must run on queue \"main\"\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        std::abort();
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_EQ(test_support::readFile(terminal), "Queue check failed: f (a.cpp:3) must run on queue \"main\"\n");
}

}  // namespace
