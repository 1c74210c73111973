#include "timeline/picture/timeline_reading.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace timeline {
namespace {

bool blank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// An object the writer did not finish: it opens as one, and the parser runs
// out of text before it finds anything wrong.
bool cutShort(const std::string& line, const platform::JsonValue::parse_error& error) {
    const auto first = line.find_first_not_of(" \t\r");
    return first != std::string::npos && line[first] == '{' && error.byte > line.size();
}

std::string place(const std::string& fileName, std::size_t lineNumber) {
    return fileName + ":" + std::to_string(lineNumber) + ": ";
}

}  // namespace

std::optional<platform::JsonValue> readTimeline(std::istream& lines, const std::string& fileName,
                                                std::string& problems) {
    auto events = platform::JsonValue::array();
    bool failed = false;
    // A cut line is forgiven only if no other line follows it; 0 for none.
    std::size_t cutLine = 0;
    std::size_t lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        if (blank(line)) continue;
        if (cutLine != 0) {
            problems += place(fileName, cutLine) + "not a JSON object\n";
            failed = true;
            cutLine = 0;
        }
        try {
            auto event = platform::JsonValue::parse(line);
            if (event.is_object()) {
                events.push_back(std::move(event));
                continue;
            }
        } catch (const platform::JsonValue::parse_error& error) {
            if (cutShort(line, error)) {
                cutLine = lineNumber;
                continue;
            }
        }
        problems += place(fileName, lineNumber) + "not a JSON object\n";
        failed = true;
    }
    if (cutLine != 0) problems += place(fileName, cutLine) + "warning: the last line is cut short; left out\n";
    if (failed) return std::nullopt;
    return events;
}

}  // namespace timeline
