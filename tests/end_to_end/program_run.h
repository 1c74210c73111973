#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
    std::optional<int> exitStatus;  // empty when the program did not exit normally
    bool timedOut = false;
    // Standard output, line by line, the page's console lines as the page wrote them.
    std::vector<std::string> output;
    // The same as the program wrote it: the page's lines marked with their level.
    std::vector<std::string> rawOutput;
    std::string errors;               // standard error
};

struct ProgramLaunch {
    std::string program;
    std::vector<std::string> arguments;
    std::chrono::seconds timeout{30};
    // Asks the program to end (SIGTERM) once it has written this line.
    std::optional<std::string> terminateAfterLine;
    // The X display the program gets, for runs that are not headless.
    std::optional<std::string> display;
    // Looks at the running program (its process id) once that line is
    // written, before it is asked to end.
    std::function<void(pid_t)> beforeTerminating = nullptr;
    // Variables set for the program (NAME=VALUE) beside the caller's own.
    std::vector<std::string> environment = {};
};

// Runs the program without a display of the caller's (so a headless run
// starts its own) unless it is given one, in a process group of its own that
// is killed afterwards, so that nothing it started outlives the test, also
// when it hangs.
ProgramRun runProgram(const ProgramLaunch& launch);

// Both output streams, for a failing check's message.
std::string describe(const ProgramRun& run);
// How often `line` stands whole on standard output.
long countLines(const ProgramRun& run, const std::string& line);
inline bool hasLine(const ProgramRun& run, const std::string& line) { return countLines(run, line) > 0; }

}  // namespace test_support
