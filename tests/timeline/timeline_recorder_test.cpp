// The timeline as a file a crashed run still has, and as events for the page.
#include "timeline/timeline_recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temporary_directory.h"

namespace {

using platform::JsonValue;
using timeline::TimelineRecorder;

std::vector<JsonValue> linesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<JsonValue> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(JsonValue::parse(line));
    return lines;
}

TEST(TimelineRecorder, EachEventIsALineOnDiskAtOnceWithTimeQueueAndCall) {
    test_support::TemporaryDirectory folder;
    const auto file = folder.path() / "timeline.jsonl";
    std::string problem;
    auto recorder = TimelineRecorder::open({file, true, [] { return std::string("queue-a"); }}, problem);
    ASSERT_TRUE(recorder) << problem;
    const auto call = platform::UUID::random();
    recorder->record("page.call", {{"id", 1}, {"method", "startCall"}, {"kind", "not its own"}}, std::nullopt);
    recorder->record("provider.event", {{"event", "performAnswerCallAction"}}, call);
    // Written before the recorder ends: a run that crashes here keeps both.
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["kind"], "page.call");
    EXPECT_EQ(lines[0]["method"], "startCall");
    EXPECT_EQ(lines[0]["queue"], "queue-a");
    EXPECT_FALSE(lines[0].contains("uuid"));
    EXPECT_EQ(lines[1]["uuid"], call.uuidString());
    EXPECT_LE(lines[0]["t"].get<std::int64_t>(), lines[1]["t"].get<std::int64_t>());
    EXPECT_EQ(recorder->events(), JsonValue(lines));

    // Invalid UTF-8 costs one character, not the line.
    recorder->record("page.call", {{"method", std::string("a\xFF" "b")}}, std::nullopt);
    recorder->record("action", {{"action", "ANSWER_CALL"}, {"attempt", 5}, {"outcome", "given up"}}, std::nullopt);
    // The action given up, and the answered call that never had its audio.
    const auto warnings = recorder->finish();
    ASSERT_EQ(warnings.size(), 2u) << timeline::warningsReport(warnings);
    const auto all = linesOf(file);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2]["method"], "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(all[4]["kind"], "summary");
    ASSERT_EQ(all[4]["warnings"].size(), 2u);
    EXPECT_EQ(all[4]["warnings"][0]["message"], warnings[0].message);
    EXPECT_EQ(all[4]["warnings"][1]["uuid"], call.uuidString());
    EXPECT_EQ(timeline::warningsReport(warnings),
              "softphone: warning: " + warnings[0].message + "\nsoftphone: warning: " + warnings[1].message + "\n");
    EXPECT_EQ(timeline::warningsReport({}), "");
}

TEST(TimelineRecorder, AnUnwritablePathIsRefusedWithTheReason) {
    test_support::TemporaryDirectory folder;
    for (const auto& path : {folder.path() / "missing" / "timeline.jsonl", folder.path()}) {
        std::string problem;
        EXPECT_FALSE(TimelineRecorder::open({path, false, {}}, problem)) << path;
        EXPECT_EQ(problem.rfind("cannot write the timeline to " + path.string() + ": ", 0), 0u) << problem;
    }
}

TEST(TimelineRecorder, EventsFromManyThreadsAreWholeLinesInTimeOrder) {
    test_support::TemporaryDirectory folder;
    const auto file = folder.path() / "timeline.jsonl";
    std::string problem;
    auto recorder = TimelineRecorder::open({file, false, {}}, problem);
    ASSERT_TRUE(recorder);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) recorder->record("audio", {{"thread", t}, {"i", i}}, std::nullopt);
        });
    }
    for (auto& thread : threads) thread.join();
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 2000u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_LE(lines[i - 1]["t"].get<std::int64_t>(), lines[i]["t"].get<std::int64_t>());
    }
    EXPECT_TRUE(recorder->events().empty());  // none kept unless asked
}

TEST(TimelineRecorder, KeepsTheLatestEventsOnly) {
    std::string problem;
    auto recorder = TimelineRecorder::open({std::nullopt, true, {}}, problem);
    ASSERT_TRUE(recorder);
    const std::size_t extra = TimelineRecorder::keptLimit + 25;
    for (std::size_t i = 0; i < extra; ++i) recorder->record("audio", {{"i", i}}, std::nullopt);
    const auto events = recorder->events();
    ASSERT_EQ(events.size(), TimelineRecorder::keptLimit);
    EXPECT_EQ(events.front()["i"], 25);
    EXPECT_EQ(events.back()["i"], extra - 1);
}

}  // namespace
