// Screenshots on a real display (the test runs under xvfb-run): read from the
// screen when taken, encoded only on the writer's own queue, and answered in
// the order they were taken, failures among them.
#include "linux_host/ui/screen_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "linux_host/toolkit/toolkit.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/support/main_context_wait.h"
#include "tests/support/temporary_directory.h"

namespace {

using namespace std::chrono_literals;

// The window has to be drawn before any capture, because captures read from the screen when they
// are taken. The draw wait allows 5 s, and the loop that waits for it allows 10 s.
TEST(ScreenshotWriter, EncodesOnItsQueueAndAnswersInTheOrderTaken) {
    linux_host::toolkit::setRenderingDefaults();
    ASSERT_TRUE(linux_host::toolkit::initialise()) << "no display: run this test under xvfb-run";
    GtkWindow* window = linux_host::toolkit::newWindow();
    gtk_window_set_default_size(window, 120, 80);
    gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
    bool drawn = false;
    linux_host::whenWindowsHaveDrawn({window}, nullptr, 5s, [&] { drawn = true; });
    ASSERT_TRUE(test_support::iterateUntil(nullptr, [&] { return drawn; }, 10s));

    const test_support::TemporaryDirectory folder;
    const auto queues = test_support::FakeClockQueues::make();
    // The writer encodes on a FakeClockQueues serial queue, whose work runs only when runUntilIdle
    // is called.
    linux_host::ScreenshotWriter writer(queues->makeSerialQueue("screenshots"));
    struct Case {
        std::vector<GtkWindow*> windows;
        std::filesystem::path path;
        std::optional<std::string> problem;
    };
    // An empty window list and a folder that does not exist both fail. They sit between two
    // successes to show that answers keep the order of capture, failures included.
    const std::vector<Case> cases = {
        {{window}, folder.path() / "first.png", std::nullopt},
        {{}, folder.path() / "none.png", "no window is showing"},
        {{window}, folder.path() / "missing" / "third.png",
         "the screenshot could not be written to " + (folder.path() / "missing" / "third.png").string()},
        {{window}, folder.path() / "fourth.png", std::nullopt},
    };
    std::vector<std::optional<std::string>> answers;
    for (const auto& test : cases) {
        // Every answer is appended from its callback, so index i matches the i-th capture.
        writer.capture(test.windows, test.path.string(), [&](std::optional<std::string> problem) { answers.push_back(problem); });
    }
    // Taken, not yet encoded: the main loop has not written a thing.
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(std::filesystem::exists(cases[0].path));

    queues->runUntilIdle();
    // The size is asserted before the loop indexes answers by case.
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(answers[i], cases[i].problem) << cases[i].path;
        if (cases[i].problem) continue;
        const std::string png = test_support::readFile(cases[i].path);
        // A written file must begin with the eight-byte PNG signature.
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << cases[i].path;
    }
    // An earlier ASSERT failure returns before this line, leaving the window undestroyed.
    linux_host::toolkit::destroyWindow(window);
}

}  // namespace
