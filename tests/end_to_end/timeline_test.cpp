// The run's call timeline end to end: the file --timeline writes, what
// systemCallScreen.timeline() gives the page, and the warnings at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

using platform::JsonValue;
using test_support::describe;
using test_support::ProgramRun;

// Every page the tests load comes from this folder, copied into the test's own bundle as
// index.html before the program starts.
const std::filesystem::path pages = SOFTPHONE_TEST_PAGES;

// Each test gets a fresh temporary bundle holding the web folder, the data folder and, in most
// tests, the timeline file, so the copies made in run never meet a file that is already there.
class CallTimeline : public ::testing::Test {
protected:
    // run copies the page as index.html, plus harness.js, into the bundle's web folder, then
    // starts the program headless under automation with --timeline set to timelineFile, allowing
    // 90 seconds and no early end. Since copy_file fails on an existing target, run can be called
    // only once per test.
    ProgramRun run(const std::string& page, const std::filesystem::path& timelineFile) {
        const auto web = bundle.path() / "web";
        std::filesystem::create_directories(web);
        std::filesystem::copy_file(pages / page, web / "index.html");
        std::filesystem::copy_file(pages / "harness.js", web / "harness.js");
        auto result = test_support::runProgram(
            {SOFTPHONE_PROGRAM,
             {"--headless", "--automation", "--web-dir", web.string(), "--data-dir", (bundle.path() / "data").string(),
              "--timeline", timelineFile.string()},
             std::chrono::seconds(90), std::nullopt, std::nullopt});
        // A timeout is recorded as a failure, but the result is still returned so that the
        // caller's checks on exit status and output also report.
        EXPECT_FALSE(result.timedOut) << describe(result);
        return result;
    }

    // linesOf reads the file as JSON Lines, one parsed value per line in file order. A missing
    // file gives an empty vector, which the callers' ASSERT_FALSE(lines.empty()) then catches.
    static std::vector<JsonValue> linesOf(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::vector<JsonValue> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(JsonValue::parse(line));
        return lines;
    }

    test_support::TemporaryDirectory bundle;
};

TEST_F(CallTimeline, AWholeIncomingAndOutgoingCallIsOnTheTimelineInTheOrderThePageSawIt) {
    const auto file = bundle.path() / "timeline.jsonl";
    const auto result = run("timeline_calls.html", file);
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    EXPECT_TRUE(test_support::hasLine(result, "DONE passed=16 failed=0")) << describe(result);
    // The file has what the page was given, then the summary: no warnings for a clean run.
    const auto lines = linesOf(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["kind"], "summary");
    EXPECT_EQ(lines.back()["warnings"], JsonValue::array()) << lines.back().dump();
    // given stays -1 unless the page printed a line starting with "TIMELINE EVENTS ". The count
    // starts at offset 16, the length of that prefix, and the last such line wins.
    long given = -1;
    for (const auto& line : result.output) {
        if (line.rfind("TIMELINE EVENTS ", 0) == 0) given = std::stol(line.substr(16));
    }
    EXPECT_GT(given, 0) << describe(result);
    // The file must hold at least as many events as the page was given, with the final summary
    // line not counted; it may hold more. For example, given 12 and a file of 14 lines passes,
    // since 13 is at least 12.
    EXPECT_GE(static_cast<long>(lines.size()) - 1, given);
    EXPECT_EQ(result.errors.find("softphone: warning:"), std::string::npos) << result.errors;
}

TEST_F(CallTimeline, AHandlerThatNeverAppearsIsWarnedOfAtTheEnd) {
    const auto file = bundle.path() / "timeline.jsonl";
    const auto result = run("timeline_lost_action.html", file);
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    EXPECT_TRUE(test_support::hasLine(result, "DONE passed=3 failed=0")) << describe(result);
    // The leading space is there because the action's name comes right before it in each expected
    // line.
    const std::string givenUp =
        " was given up after 6 attempts: window.handleNotificationAction was never there to take it";
    // Each of the two actions must be warned of on standard error as a whole line ending in a
    // newline.
    for (const std::string action : {"ANSWER_CALL", "AUDIO_SESSION_ACTIVATED"}) {
        EXPECT_NE(result.errors.find("softphone: warning: " + action + givenUp + "\n"), std::string::npos)
            << result.errors;
    }
    const auto lines = linesOf(file);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back()["kind"], "summary");
    std::vector<std::string> kinds;
    for (const auto& warning : lines.back()["warnings"]) kinds.push_back(warning["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"action given up", "action given up"})) << lines.back().dump();
}

TEST_F(CallTimeline, AnAnswerOnANotificationThatThePageNeverFollowsUpIsWarnedOfAtTheEnd) {
    const auto file = bundle.path() / "timeline.jsonl";
    const auto result = run("timeline_notification.html", file);
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    EXPECT_TRUE(test_support::hasLine(result, "DONE passed=3 failed=0")) << describe(result);
    const auto lines = linesOf(file);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back()["kind"], "summary");
    // Exactly one warning is expected, and its message must appear word for word as a standard
    // error warning line, tying the file's summary to what was printed.
    ASSERT_EQ(lines.back()["warnings"].size(), 1u) << lines.back().dump();
    const auto& warning = lines.back()["warnings"][0];
    EXPECT_EQ(warning["kind"], "notification answer not followed up");
    EXPECT_NE(result.errors.find("softphone: warning: " + warning["message"].get<std::string>() + "\n"),
              std::string::npos)
        << result.errors;
    EXPECT_NE(warning["message"].get<std::string>().find("was answered on a notification (ANSWER_CALL)"),
              std::string::npos);
    // The test's step is on the file too, before the answer it led to.
    std::int64_t markedAt = -1, answeredAt = -1;
    // Each loop keeps the last match, so the check compares the last mark with that text against
    // the last notification.response. The values stay at -1 when an entry is absent, which the GE
    // check catches for the mark.
    for (const auto& line : lines) {
        if (line["kind"] == "mark" && line["text"] == "answer on the notification") markedAt = line["t"];
        if (line["kind"] == "notification.response") answeredAt = line["t"];
    }
    EXPECT_GE(markedAt, 0);
    EXPECT_GT(answeredAt, markedAt);
}

// The demo web app does what a sound app does after a notification's answer,
// so its run ends without a warning.
TEST_F(CallTimeline, TheDemoAppFollowsUpAnAnswerAndADeclineOnANotification) {
    const auto script = bundle.path() / "checks.js";
    // harness.js comes first, then the demo's checks, joined by a newline. The script runs against
    // the demo's own web folder rather than a copied bundle, which is why this test does not use
    // run.
    test_support::writeFile(script, test_support::readFile(pages / "harness.js") + "\n" +
                                        test_support::readFile(pages / "demo_notification_answers.js"));
    const auto file = bundle.path() / "timeline.jsonl";
    const auto result = test_support::runProgram(
        {SOFTPHONE_PROGRAM,
         {"--headless", "--automation", "--automation-script", script.string(), "--web-dir", SOFTPHONE_DEMO_WEB_DIR,
          "--data-dir", (bundle.path() / "data").string(), "--timeline", file.string()},
         std::chrono::seconds(90), std::nullopt, std::nullopt});
    EXPECT_FALSE(result.timedOut) << describe(result);
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    EXPECT_TRUE(test_support::hasLine(result, "DONE passed=7 failed=0")) << describe(result);
    const auto lines = linesOf(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["warnings"], JsonValue::array()) << lines.back().dump();
    EXPECT_EQ(result.errors.find("softphone: warning:"), std::string::npos) << result.errors;
}

TEST_F(CallTimeline, AnUnwritableFileIsRefusedAtStartUp) {
    // "no such folder" is never created, so the file cannot be opened. The program must exit with
    // status 2, name the path with the system's error text, and write nothing to standard output,
    // which shows it refused before the page loaded.
    const auto file = bundle.path() / "no such folder" / "timeline.jsonl";
    const auto result = run("timeline_calls.html", file);
    EXPECT_EQ(result.exitStatus, 2) << describe(result);
    EXPECT_NE(result.errors.find("cannot write the timeline to " + file.string() + ": No such file or directory"),
              std::string::npos)
        << result.errors;
    EXPECT_TRUE(result.output.empty()) << describe(result);
}

}  // namespace
