// The web app's console lines: printed apart from the program's own lines and
// escaped, put on the run's timeline, and kept for a test within bounds.
#include "linux_host/system/page_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/timeline.h"

namespace {

using linux_host::PageConsole;
using platform::JsonValue;

// Keeps every recorded kind and its fields in the order they came, ignoring the optional id, so a
// test can read back exactly what went onto the timeline while it is installed.
struct RecordedTimeline final : platform::Timeline {
    std::vector<std::pair<std::string, JsonValue>> events;
    void record(std::string_view kind, JsonValue fields, const std::optional<platform::UUID>&) override {
        events.emplace_back(std::string(kind), std::move(fields));
    }
};

// Each case adds one line to a fresh console. It checks the single printed line, and that the kept
// level and line pair holds the text as given, unescaped: for example "two\nlines" prints as
// "two\\nlines" but is kept with its real newline.
TEST(PageConsoleTest, PrintsEachLineMarkedAsThePagesWithItsLevelAndEscaped) {
    const struct {
        const char* level;
        std::string text;
        std::string printed;
    } cases[] = {
        {"log", "dialing +4930901820", "[page console.log] dialing +4930901820"},
        {"error", "two\nlines", "[page console.error] two\\nlines"},
        {"warn", "\x1b[31mred", "[page console.warn] \\e[31mred"},
        {"debug", std::string("nul\0inside", 10), "[page console.debug] nul\\u{0}inside"},
        {"info", "", "[page console.info] "},
    };
    // The debug case builds its text with an explicit length of 10, so the NUL byte stays inside
    // the string instead of ending it.
    for (const auto& c : cases) {
        std::vector<std::string> printed;
        PageConsole console([&](const std::string& line) { printed.push_back(line); });
        console.add(c.level, c.text);
        ASSERT_EQ(printed.size(), 1u) << c.level;
        EXPECT_EQ(printed[0], c.printed);
        EXPECT_EQ(console.lines(), (JsonValue::array({{{"level", c.level}, {"line", c.text}}})));
    }
}

// Scoped services point the platform at the recording timeline for this test only. Each add is
// expected to record one console event, and an over-long line must appear there already cut,
// identical to the kept one.
TEST(PageConsoleTest, PutsEachLineOnTheRunsTimelineCutAsItIsKept) {
    RecordedTimeline timeline;
    platform::PlatformServices services;
    services.timeline = &timeline;
    const platform::ScopedPlatformServices installed(services);
    // The print callback is empty because only the timeline and the kept lines matter here.
    PageConsole console({});
    const std::string longLine(PageConsole::keptLineBytes + 10, 'x');
    console.add("warn", "first");
    console.add("log", longLine);
    ASSERT_EQ(timeline.events.size(), 2u);
    EXPECT_EQ(timeline.events[0].first, platform::timelinekind::console);
    EXPECT_EQ(timeline.events[0].second, (JsonValue{{"level", "warn"}, {"line", "first"}}));
    EXPECT_EQ(timeline.events[1].second["line"], console.lines()[1]["line"]);
    EXPECT_EQ(timeline.events[1].second["line"], std::string(PageConsole::keptLineBytes, 'x') + "… (10 more bytes)");
}

TEST(PageConsoleTest, KeepsTheLatestLinesAndCutsLongOnesAtACharacter) {
    PageConsole console({});
    // Adding keptLimit + 3 numbered lines must drop the oldest three, "0" to "2". The first kept
    // line is then "3" and the last is keptLimit + 2.
    for (std::size_t i = 0; i < PageConsole::keptLimit + 3; ++i) console.add("log", std::to_string(i));
    const JsonValue kept = console.lines();
    ASSERT_EQ(kept.size(), PageConsole::keptLimit);
    EXPECT_EQ(kept.front()["line"], "3");
    EXPECT_EQ(kept.back()["line"], std::to_string(PageConsole::keptLimit + 2));

    // A three-byte character across the limit is left out whole.
    std::string text(PageConsole::keptLineBytes - 1, 'a');
    // keptLineBytes - 1 bytes of 'a', then two 3-byte characters. The first character would end
    // two bytes past the limit, so both are dropped and 6 bytes are reported as more.
    text += "€€";
    console.add("error", text);
    const std::string cut = console.lines().back()["line"];
    EXPECT_EQ(cut, std::string(PageConsole::keptLineBytes - 1, 'a') + "… (6 more bytes)");
}

}  // namespace
