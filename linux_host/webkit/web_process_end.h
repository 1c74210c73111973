#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace linux_host {

// Why WebKit's web process, which runs the pages, ended under the web view.
enum class WebProcessEnd { crashed, exceededMemoryLimit, terminatedByAPI };

// What the program does then. An unattended run ends, so that a test run
// fails at once rather than at its time limit; otherwise the app starts its
// page again, as the phone's own apps do after a web content crash.
enum class AfterWebProcessEnd { reloadPage, endProgram, endProgramAfterRepeatedEnds };

// The status a run ended for a lost web process exits with.
inline constexpr int webProcessEndedStatus = 3;

// A page that takes its web process down as soon as it is loaded would be
// loaded again forever. Once the process has ended this many times in a row
// within `quickEnd` of being loaded again, a watched run ends too.
class WebProcessEnds {
public:
    static constexpr int maximumQuickEnds = 3;
    static constexpr std::chrono::seconds quickEnd{10};

    explicit WebProcessEnds(AfterWebProcessEnd configured) : configured(configured) {}

    // What to do for an end at `now`.
    AfterWebProcessEnd next(std::chrono::steady_clock::time_point now);

private:
    AfterWebProcessEnd configured;
    std::optional<std::chrono::steady_clock::time_point> lastReload;
    int quickEnds = 0;
};

// The line on standard error that tells of it.
std::string webProcessEndLine(WebProcessEnd reason, AfterWebProcessEnd next);

}  // namespace linux_host
