// The page built around a timeline: one file that loads nothing, its events
// embedded whole, and no text of theirs able to change the page's markup.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>

#include "timeline/picture/timeline_picture.h"

namespace {

using platform::JsonValue;

// The exact opening tag the tests expect around the events. `embedded()` searches for this literal
// text, so any change to the page's attribute order or quoting makes it return an empty string.
constexpr const char* eventsOpening = "<script type=\"application/json\" id=\"timeline-events\">";

// Counts overlapping matches, because each search resumes one character past the previous hit. For
// example, "aaa" contains "aa" twice.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The text between the events' script element's tags.
std::string embedded(const std::string& page) {
    // With no events element the result is empty, and an empty string does not parse as the
    // events.
    const auto start = page.find(eventsOpening);
    if (start == std::string::npos) return "";
    const auto from = start + std::string(eventsOpening).size();
    // If no closing tag follows, `find` gives npos and `substr` takes the rest of the page.
    return page.substr(from, page.find("</script>", from) - from);
}

// Each string tries to end the script element (in either case and with a space before `>`), open a
// comment, add an element or end a CDATA section. The strings sit in the message, level, line,
// kind and queue fields.
const JsonValue hostile = JsonValue::parse(R"([
  {"t": 1, "kind": "page.answer", "method": "setMuted", "resolved": false,
   "message": "</script><script>alert(1)</script> & <!-- \u2028 \u2029 </SCRIPT >"},
  {"t": 2, "kind": "summary", "warnings": [{"kind": "page", "message": "<img src=x onerror=alert(2)>"}]},
  {"t": 3, "kind": "<b>kind</b>", "queue": "]]></script>"},
  {"t": 4, "kind": "console", "level": "<i>error</i>", "line": "<img src=x onerror=alert(3)></script><!--"}
])");

TEST(TimelinePicture, HostileTextLeavesTheMarkupAsItWas) {
    const auto plain = timeline::pictureOf(JsonValue::array());
    const auto page = timeline::pictureOf(hostile);
    // Counts are compared with the page for an empty timeline rather than with zero, because the
    // page's own markup already holds some of these.
    for (const char* markup : {"<script", "</script", "<SCRIPT", "</SCRIPT", "<!--", "<img", "<b>", "<i>", "]]>"})
        EXPECT_EQ(occurrences(page, markup), occurrences(plain, markup)) << markup;
    EXPECT_EQ(page.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(page.find("\xE2\x80\xA9"), std::string::npos);
    // The escaping must lose nothing: the embedded text parses back to exactly the events given.
    EXPECT_EQ(JsonValue::parse(embedded(page)), hostile);
}

TEST(TimelinePicture, NeedsNothingBesideItself) {
    const auto page = timeline::pictureOf(JsonValue::array());
    EXPECT_EQ(embedded(page), "[]");
    // The placeholder the events take the place of must be gone.
    EXPECT_EQ(page.find("TIMELINE_EVENTS_JSON"), std::string::npos);
    // Each of these would make the page fetch or load something from outside itself.
    for (const char* load : {"src=", "href=", "<link", "@import", "url(", "fetch(", "XMLHttpRequest", "import("})
        EXPECT_EQ(page.find(load), std::string::npos) << load;
    // `rfind` starting at position 0 only matches at the start, so this checks a prefix.
    EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(page.find("</html>"), std::string::npos);
}

TEST(TimelinePicture, FromAFileItDrawsWhatItReadOrNothing) {
    // The second line has no end, so it is the cut last line: warned about and left out. The `&`
    // in the method must come back unchanged.
    std::istringstream good("{\"t\": 1, \"kind\": \"page.call\", \"method\": \"a&b\"}\n{\"t\": 2");
    std::string problems;
    const auto page = timeline::timelinePicture(good, "calls.jsonl", problems);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(JsonValue::parse(embedded(*page)),
              JsonValue::parse(R"([{"t": 1, "kind": "page.call", "method": "a&b"}])"));
    EXPECT_EQ(problems, "calls.jsonl:2: warning: the last line is cut short; left out\n");

    std::istringstream bad("{\"t\": 1}\n<html>\n{\"t\": 2}\n");
    problems.clear();
    EXPECT_EQ(timeline::timelinePicture(bad, "calls.jsonl", problems), std::nullopt);
    EXPECT_EQ(problems, "calls.jsonl:2: not a JSON object\n");
}

}  // namespace
