/*
 * Builds the one line told on standard error about a lost web process, and decides what follows
 * such a loss. WebProcessEnds passes a configured end on as it is. For reloads it counts the ends
 * that come soon after the last reload, and the third such end in a row ends the program instead.
 */
#include "linux_host/webkit/web_process_end.h"

namespace linux_host {

namespace {

const char* whatHappened(WebProcessEnd reason) {
    switch (reason) {
        case WebProcessEnd::crashed:
            return "crashed";
        case WebProcessEnd::exceededMemoryLimit:
            return "exceeded its memory limit";
        case WebProcessEnd::terminatedByAPI:
            return "was terminated by the API";
    }
    // Reached only for a value that is none of the three enumerators.
    return "ended";
}

std::string whatFollows(AfterWebProcessEnd next) {
    switch (next) {
        case AfterWebProcessEnd::reloadPage:
            return "; loading the web application again";
        case AfterWebProcessEnd::endProgram:
            return "; ending the program";
        case AfterWebProcessEnd::endProgramAfterRepeatedEnds:
            // Tells the limits themselves: with quickEnd at 10 s and maximumQuickEnds at 3 this
            // reads " within 10 s of the web application being loaded again, 3 times in a row;
            // ending the program".
            return " within " + std::to_string(WebProcessEnds::quickEnd.count()) +
                   " s of the web application being loaded again, " + std::to_string(WebProcessEnds::maximumQuickEnds) +
                   " times in a row; ending the program";
    }
    return "";
}

}  // namespace

std::string webProcessEndLine(WebProcessEnd reason, AfterWebProcessEnd next) {
    return std::string("softphone: the web view's web process ") + whatHappened(reason) + whatFollows(next);
}

AfterWebProcessEnd WebProcessEnds::next(std::chrono::steady_clock::time_point now) {
    if (configured != AfterWebProcessEnd::reloadPage) return configured;
    // A quick end adds one to the run; a slower end, or the first one with no reload yet, sets it
    // back to zero. Ends at 0 s, 4 s, 8 s and 12 s give 0, 1, 2 and then 3, so the fourth ends the
    // program.
    quickEnds = lastReload && now - *lastReload < quickEnd ? quickEnds + 1 : 0;
    if (quickEnds >= maximumQuickEnds) return AfterWebProcessEnd::endProgramAfterRepeatedEnds;
    // Only a reload is timed, so the window always runs from the latest reload.
    lastReload = now;
    return AfterWebProcessEnd::reloadPage;
}

}  // namespace linux_host
