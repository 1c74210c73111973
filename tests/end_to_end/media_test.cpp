// Media as a softphone's web app uses it, end to end in WebKit: a tone that
// starts without a gesture, and the microphone recorded with MediaRecorder
// into the recordings folder and played back as long as it was recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::describe;
using test_support::hasLine;

const std::filesystem::path pages = SOFTPHONE_TEST_PAGES;

// Runs `page` as the bundle's index.html, headless (WebKit's mock
// microphone); the page's own checks decide.
void expectPagePasses(const std::string& page, int checks) {
    test_support::TemporaryDirectory bundle;
    const auto web = bundle.path() / "web";
    std::filesystem::create_directory(web);
    std::filesystem::copy_file(pages / page, web / "index.html");
    std::filesystem::copy_file(pages / "harness.js", web / "harness.js");
    const auto result = test_support::runProgram(
        {SOFTPHONE_PROGRAM,
         {"--headless", "--automation", "--web-dir", web.string(), "--data-dir", (bundle.path() / "data").string()},
         std::chrono::seconds(60), std::nullopt, std::nullopt});
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    EXPECT_TRUE(hasLine(result, "DONE passed=" + std::to_string(checks) + " failed=0")) << describe(result);
}

TEST(Media, ATonePlaysWithoutAGesture) { expectPagePasses("media_autoplay.html", 4); }

// The recording is saved as the page made it; what the page got from the
// recorder must already be a whole file of the right length.
TEST(Media, TheMicrophoneRecordedAsMp4PlaysBackAsLongAsRecorded) { expectPagePasses("media_recorder.html", 7); }

}  // namespace
