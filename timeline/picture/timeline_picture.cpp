/*
 * Builds the page by placing the events, as script-safe JSON, between the built-in page's head and
 * tail. timelinePicture first reads the events and gives nothing when reading failed.
 */
#include "timeline/picture/timeline_picture.h"

#include "timeline/picture/picture_page.h"
#include "timeline/picture/script_safe_json.h"
#include "timeline/picture/timeline_reading.h"

namespace timeline {

std::optional<std::string> timelinePicture(std::istream& lines, const std::string& fileName, std::string& problems) {
    const auto events = readTimeline(lines, fileName, problems);
    if (!events) return std::nullopt;
    return pictureOf(*events);
}

std::string pictureOf(const platform::JsonValue& events) {
    return picturepage::head + scriptSafeJson(events) + picturepage::tail;
}

}  // namespace timeline
