// Reading a run's timeline: one JSON object a line, every other line named by
// file and line, and the one cut line a crashed run leaves at the end forgiven.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "timeline/picture/timeline_reading.h"

namespace {

// One table row: the input text, the expected events as JSON text (or nullopt when the file is
// refused), and the exact problems text, compared whole.
struct ReadingCase {
    const char* name;
    std::string text;
    std::optional<std::string> events;  // as JSON text; empty when the timeline is refused
    std::string problems;
};

// gtest's print hook, so a failing case is shown by its name rather than as a dump of the struct's
// bytes.
void PrintTo(const ReadingCase& scenario, std::ostream* out) { *out << scenario.name; }

class TimelineReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(TimelineReading, AnswersTheObjectsOrNamesTheBadLines) {
    const auto& c = GetParam();
    std::istringstream lines(c.text);
    std::string problems;
    // Every expected problem line begins with this name, followed by the line number counted from
    // 1.
    const auto events = timeline::readTimeline(lines, "run.jsonl", problems);
    EXPECT_EQ(problems, c.problems);
    // Asserted before the comparison so a refused result is never dereferenced. On a mismatch the
    // problems are printed.
    ASSERT_EQ(events.has_value(), c.events.has_value()) << problems;
    if (events) {
        EXPECT_EQ(*events, platform::JsonValue::parse(*c.events));
    }
}

// Events keep file order, not "t" order. Whitespace-only lines and CRs are skipped. Any line that
// is not exactly one object refuses the file, but reading goes on so every bad line is named. Only
// a final non-blank line that could begin an object counts as cut; "Segmentation fault", or a cut
// line with more after it, is an error. A cut end still warns beside earlier errors. Instance
// names come from `name`, so each must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineReading,
    ::testing::Values(
        ReadingCase{"ObjectsInTheFilesOrder", "{\"t\": 5, \"kind\": \"b\"}\n{\"t\": 1, \"kind\": \"a\", \"x\": [1]}\n",
                    R"([{"t": 5, "kind": "b"}, {"t": 1, "kind": "a", "x": [1]}])", ""},
        ReadingCase{"AnEmptyFile", "", "[]", ""},
        ReadingCase{"BlankLinesPassedOver", "\n{\"kind\": \"a\"}\n  \t\n{\"kind\": \"b\"}",
                    R"([{"kind": "a"}, {"kind": "b"}])", ""},
        ReadingCase{"WindowsLineEnds", "{\"kind\": \"a\"}\r\n{\"kind\": \"b\"}\r\n",
                    R"([{"kind": "a"}, {"kind": "b"}])", ""},
        ReadingCase{"ValuesThatAreNoObjects", "{\"kind\": \"a\"}\n[1, 2]\n42\n\"text\"\nnull\n{\"kind\": \"b\"}\n",
                    std::nullopt,
                    "run.jsonl:2: not a JSON object\nrun.jsonl:3: not a JSON object\n"
                    "run.jsonl:4: not a JSON object\nrun.jsonl:5: not a JSON object\n"},
        ReadingCase{"TextAfterAnObject", "{\"kind\": \"a\"} {\"kind\": \"b\"}\n", std::nullopt,
                    "run.jsonl:1: not a JSON object\n"},
        ReadingCase{"ALastLineThatIsNoJson", "{\"kind\": \"a\"}\nSegmentation fault", std::nullopt,
                    "run.jsonl:2: not a JSON object\n"},
        ReadingCase{"ACutLastLine", "{\"kind\": \"a\"}\n{\"kind\": \"page.answer\", \"message\": \"hal",
                    R"([{"kind": "a"}])", "run.jsonl:2: warning: the last line is cut short; left out\n"},
        ReadingCase{"ACutLastLineInsideACharacter", "{\"kind\": \"a\"}\n{\"message\": \"caf\xC3", R"([{"kind": "a"}])",
                    "run.jsonl:2: warning: the last line is cut short; left out\n"},
        ReadingCase{"ACutLastLineWithBlankLinesAfterIt", "{\"kind\": \"a\"}\n{\"t\": 12\n\n\n", R"([{"kind": "a"}])",
                    "run.jsonl:2: warning: the last line is cut short; left out\n"},
        ReadingCase{"ACutLineWithMoreAfterIt", "{\"t\": 12\n{\"kind\": \"b\"}\n", std::nullopt,
                    "run.jsonl:1: not a JSON object\n"},
        ReadingCase{"ABadLineAndACutEnd", "oops\n{\"kind\": \"a\"}\n{\"t\":", std::nullopt,
                    "run.jsonl:1: not a JSON object\nrun.jsonl:3: warning: the last line is cut short; left out\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
