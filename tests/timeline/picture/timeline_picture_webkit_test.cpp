// The picture softphone-timeline draws, opened in the program's own WebKit
// as a web app would be, with a script beside it that checks what a person
// sees: lanes, arrows, the test's own calls apart and its polls hidden until
// asked for, console lines by level, what is red, what hovering shows, and
// hostile text staying text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::describe;
using test_support::hasLine;
using test_support::ProgramRun;

class TimelinePictureInWebKit : public ::testing::Test {
protected:
    // Draws `timeline` into the bundle's index.html with the real tool.
    void draw(const std::filesystem::path& timeline) {
        std::filesystem::create_directories(web());
        const auto page = (web() / "index.html").string();
        const auto drawn = test_support::runProgram({SOFTPHONE_TIMELINE_PROGRAM,
                                                    {timeline.string(), page},
                                                    std::chrono::seconds(30),
                                                    std::nullopt,
                                                    std::nullopt});
        ASSERT_EQ(drawn.exitStatus, 0) << describe(drawn);
        ASSERT_TRUE(hasLine(drawn, page)) << describe(drawn);
    }

    // Opens the page in the program with the harness and `checks` run in it.
    ProgramRun show(const std::string& checks) {
        const auto script = root.path() / "checks.js";
        test_support::writeFile(script, test_support::readFile(END_TO_END_HARNESS) + "\n" + checks);
        auto run =
            test_support::runProgram({SOFTPHONE_PROGRAM,
                                     {"--headless", "--automation", "--automation-script", script.string(), "--web-dir",
                                      web().string(), "--data-dir", (root.path() / "data").string()},
                                     std::chrono::seconds(60),
                                     std::nullopt,
                                     std::nullopt});
        EXPECT_FALSE(run.timedOut) << describe(run);
        return run;
    }

    std::filesystem::path web() const { return root.path() / "web"; }

    test_support::TemporaryDirectory root;
};

TEST_F(TimelinePictureInWebKit, EveryKindDrawnInItsPlaceAndHostileTextStaysText) {
    draw(std::filesystem::path(TIMELINE_FIXTURES) / "one_call.jsonl");
    const auto run = show(test_support::readFile(TIMELINE_PICTURE_CHECKS));
    EXPECT_EQ(run.exitStatus, 0) << describe(run);
    EXPECT_TRUE(hasLine(run, "DONE passed=29 failed=0")) << describe(run);
}

// A long run's timeline is drawn whole: every event a row, in time order.
TEST_F(TimelinePictureInWebKit, ThousandsOfEventsAllDrawn) {
    constexpr int events = 4000;
    std::string timeline;
    for (int i = 0; i < events; ++i) {
        const auto t = std::to_string(1000 * i);
        const auto outcome = i % 100 == 99 ? "given up" : "delivered";
        timeline += i % 2 == 0
                        ? R"({"t": )" + t + R"(, "queue": "main", "kind": "page.call", "id": )" + std::to_string(i) +
                              R"(, "service": "CallService", "method": "setMuted", "options": {}})"
                        : R"({"t": )" + t +
                              R"(, "queue": "main", "kind": "action", "action": "HANGUP", "attempt": 0, "outcome": ")" +
                              outcome + R"("})";
        timeline += "\n";
    }
    test_support::writeFile(root.path() / "long.jsonl", timeline);
    draw(root.path() / "long.jsonl");
    const auto run = show(R"JS(
window.addEventListener('load', () => runChecks(async () => {
  const arrows = [...document.querySelectorAll('#sequence .arrow')];
  check('every event an arrow', arrows.length === 4000, String(arrows.length));
  check('every lost one red', document.querySelectorAll('#sequence .arrow.lost').length === 40);
  const tops = arrows.map((arrow) => arrow.getBoundingClientRect().top);
  check('in time order, down the page', tops.every((top, i) => i === 0 || top > tops[i - 1]));
  check('the diagram is as long as its rows', document.getElementById('sequence').getBoundingClientRect().height > 4000 * 20);
}));
)JS");
    EXPECT_EQ(run.exitStatus, 0) << describe(run);
    EXPECT_TRUE(hasLine(run, "DONE passed=4 failed=0")) << describe(run);
}

// A test's steps on its lane, their own calls left out; a small answer in
// its label; an action drawn where it began, above what its handler logged
// although the file has it after.
TEST_F(TimelinePictureInWebKit, StepsSmallAnswersAndActionsWhereTheyBegan) {
    test_support::writeFile(root.path() / "steps.jsonl", R"({"t": 100, "queue": "bridge.work", "kind": "page.call", "id": 1, "service": "systemCallScreen", "method": "mark", "options": {"text": {"type": "string", "length": 4}}}
{"t": 150, "queue": "bridge.work", "kind": "mark", "text": "dial"}
{"t": 160, "queue": "main", "kind": "page.answer", "id": 1, "service": "systemCallScreen", "method": "mark", "resolved": true, "value": {"success": true}, "ms": 0.1}
{"t": 200, "queue": "bridge.work", "kind": "page.call", "id": 2, "service": "CallService", "method": "isServiceRunning", "options": {}}
{"t": 300, "queue": "main", "kind": "page.answer", "id": 2, "service": "CallService", "method": "isServiceRunning", "resolved": true, "value": {"isRunning": false}, "ms": 0.4}
{"t": 600, "queue": "main", "kind": "console", "level": "log", "line": "handled ANSWER_CALL"}
{"t": 500, "queue": "main", "kind": "action", "action": "ANSWER_CALL", "attempt": 0, "outcome": "delivered", "ended": 900}
)");
    draw(root.path() / "steps.jsonl");
    const auto run = show(R"JS(
window.addEventListener('load', () => runChecks(async () => {
  const steps = [...document.querySelectorAll('#sequence .step')];
  const lane = document.querySelector('#lanes .lane[data-lane="user"]').getBoundingClientRect();
  const box = steps.length === 1 ? steps[0].querySelector('rect').getBoundingClientRect() : null;
  check('the step on the test / user lane, with its text', box !== null &&
    Math.abs(box.left + box.width / 2 - (lane.left + lane.width / 2)) <= 3 &&
    steps[0].querySelector('text').textContent === '\u25b6 dial', steps.map((s) => s.outerHTML).join());
  const labels = [...document.querySelectorAll('#sequence .arrow text')].map((t) => t.textContent);
  check('its own call and answer left out', labels.every((l) => !l.startsWith('mark')), JSON.stringify(labels));
  check('a small answer in its label', labels.includes('isServiceRunning #2 \u2713 isRunning: false 0.4 ms'),
    JSON.stringify(labels));
  const top = (selector) => document.querySelector('#sequence ' + selector).getBoundingClientRect().top;
  check('the action above what its handler logged', top('[data-kind="action"]') < top('.console'));
}));
)JS");
    EXPECT_EQ(run.exitStatus, 0) << describe(run);
    EXPECT_TRUE(hasLine(run, "DONE passed=4 failed=0")) << describe(run);
}

}  // namespace
