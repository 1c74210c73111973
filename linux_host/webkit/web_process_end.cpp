#include "linux_host/webkit/web_process_end.h"

namespace linuxhost {

std::string webProcessEndLine(WebProcessEnd reason, AfterWebProcessEnd next) {
    std::string line = "softphone: the web view's web process ";
    switch (reason) {
        case WebProcessEnd::crashed:
            line += "crashed";
            break;
        case WebProcessEnd::exceededMemoryLimit:
            line += "exceeded its memory limit";
            break;
        case WebProcessEnd::terminatedByAPI:
            line += "was terminated by the API";
            break;
    }
    switch (next) {
        case AfterWebProcessEnd::reloadPage:
            return line + "; loading the web application again";
        case AfterWebProcessEnd::endProgram:
            return line + "; ending the program";
        case AfterWebProcessEnd::endProgramAfterRepeatedEnds:
            return line + " within " + std::to_string(WebProcessEnds::quickEnd.count()) +
                   " s of the web application being loaded again, " + std::to_string(WebProcessEnds::maximumQuickEnds) +
                   " times in a row; ending the program";
    }
    return line;
}

AfterWebProcessEnd WebProcessEnds::next(std::chrono::steady_clock::time_point now) {
    if (configured != AfterWebProcessEnd::reloadPage) return configured;
    quickEnds = lastReload && now - *lastReload < quickEnd ? quickEnds + 1 : 0;
    if (quickEnds >= maximumQuickEnds) return AfterWebProcessEnd::endProgramAfterRepeatedEnds;
    lastReload = now;
    return AfterWebProcessEnd::reloadPage;
}

}  // namespace linuxhost
