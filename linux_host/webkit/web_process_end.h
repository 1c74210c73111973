#pragma once

#include <string>

namespace linuxhost {

// Why WebKit's web process, which runs the pages, ended under the web view.
enum class WebProcessEnd { crashed, exceededMemoryLimit, terminatedByAPI };

// What the program does then. An unattended run ends, so that a test run
// fails at once rather than at its time limit; otherwise the app starts its
// page again, as the phone's own apps do after a web content crash.
enum class AfterWebProcessEnd { reloadPage, endProgram };

// The status a run ended for a lost web process exits with.
inline constexpr int webProcessEndedStatus = 3;

// The line on standard error that tells of it.
std::string webProcessEndLine(WebProcessEnd reason, AfterWebProcessEnd next);

}  // namespace linuxhost
