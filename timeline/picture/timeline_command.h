#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace timeline {

// softphone-timeline FILE [OUT.html]: draws the timeline in FILE as one HTML
// page, written to OUT.html (by default FILE with .html for its extension,
// never FILE itself), and prints where it went; --help and --version print
// what they say. `arguments` leaves out the program's name. Answers the exit
// status: 0 drawn, 1 not (the reasons on `err`), 2 used wrongly.
int runTimelineCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace timeline
