#pragma once

#include <istream>
#include <optional>
#include <string>

#include "platform/json.h"

namespace timeline {

// A run's timeline, one JSON object a line, as an array of those objects in
// the file's order. Blank lines are passed over. A line that is not a JSON
// object is an error ("FILE:LINE: not a JSON object"), except a last line cut
// short, as a run that crashed leaves it: that one is left out with a warning.
// Every error and warning is one line of `problems`; nothing is answered when
// there was an error.
std::optional<platform::JsonValue> readTimeline(std::istream& lines, const std::string& fileName,
                                                std::string& problems);

}  // namespace timeline
