#pragma once

#include <istream>
#include <optional>
#include <string>

#include "platform/json.h"

namespace timeline {

// The timeline read from `lines` (timeline_reading.h) drawn as one HTML page
// that needs nothing else: a sequence diagram of its events, its warnings at
// the top. Nothing when a line is not a JSON object; every error and warning
// is one line of `problems`, "FILE:LINE: ...".
std::optional<std::string> timelinePicture(std::istream& lines, const std::string& fileName, std::string& problems);

// The page for events already read.
std::string pictureOf(const platform::JsonValue& events);

}  // namespace timeline
