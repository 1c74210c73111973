// What a page may use of the machine, end to end in WebKit: the microphone
// as --microphone says (WebKit's mock device in headless runs), nothing else.
// The dialog of --microphone ask, answered as a person would, has a test of
// its own on a display: tests/linux_host/webkit/microphone_dialog_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::ProgramRun;
using test_support::describe;

const std::filesystem::path pages = SOFTPHONE_TEST_PAGES;

TEST(Microphone, ThePageGetsTheMicrophoneAsTheOptionSaysAndNothingElse) {
    struct Case {
        std::vector<std::string> options;
        std::string microphone;
    };
    const std::vector<Case> cases = {
        {{}, "microphone: audio track from Mock audio device 1"},
        {{"--microphone", "granted"}, "microphone: audio track from Mock audio device 1"},
        {{"--microphone", "denied"}, "microphone: rejected with NotAllowedError"},
    };
    const std::vector<std::string> refusals = {
        "camera: rejected with NotAllowedError",
        "geolocation: permission denied",
        "notifications: denied",
    };
    for (const auto& c : cases) {
        test_support::TemporaryDirectory bundle;
        std::filesystem::create_directory(bundle.path() / "web");
        std::filesystem::copy_file(pages / "microphone.html", bundle.path() / "web" / "index.html");
        std::vector<std::string> arguments = {"--headless", "--automation", "--web-dir",
                                              (bundle.path() / "web").string(), "--data-dir",
                                              (bundle.path() / "data").string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto result = test_support::runProgram(
            {SOFTPHONE_PROGRAM, arguments, std::chrono::seconds(60), std::nullopt, std::nullopt});
        const auto context = ::testing::PrintToString(c.options) + "\n" + describe(result);
        EXPECT_EQ(result.exitStatus, 0) << context;
        auto has = [&](const std::string& line) {
            return std::find(result.output.begin(), result.output.end(), line) != result.output.end();
        };
        EXPECT_TRUE(has(c.microphone)) << context;
        for (const auto& line : refusals) EXPECT_TRUE(has(line)) << line << "\n" << context;
    }
}

}  // namespace
