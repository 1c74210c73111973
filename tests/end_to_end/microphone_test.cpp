// What a page may use of the machine, end to end in WebKit: the microphone
// as --microphone says (WebKit's mock device in headless runs), nothing else,
// and the Permissions API telling the same. The dialog of --microphone ask,
// answered as a person would, has a test of its own on a display:
// tests/linux_host/webkit/microphone_dialog_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "linux_host/launch/virtual_display.h"
#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::ProgramRun;
using test_support::countLines;
using test_support::describe;
using test_support::hasLine;

const std::filesystem::path pages = SOFTPHONE_TEST_PAGES;

const std::string noMicrophoneLine =
    "⚡️  getUserMedia failed: WebKit finds no microphone on this machine "
    "(--headless and --webdriver give pages its mock microphone)";

// Runs microphone.html with `options`; `asks`: a dialog would ask, so the
// page only queries the microphone's permission.
ProgramRun runMicrophonePage(std::vector<std::string> options, bool asks,
                             std::optional<std::string> display = std::nullopt) {
    test_support::TemporaryDirectory bundle;
    std::filesystem::create_directory(bundle.path() / "web");
    std::filesystem::copy_file(pages / "microphone.html", bundle.path() / "web" / "index.html");
    std::vector<std::string> arguments = {"--automation", "--web-dir", (bundle.path() / "web").string(),
                                          "--data-dir", (bundle.path() / "data").string()};
    if (asks) {
        std::ofstream(bundle.path() / "asks.js") << "window.microphoneAsks = true;\n";
        arguments.insert(arguments.end(), {"--automation-script", (bundle.path() / "asks.js").string()});
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    return test_support::runProgram(
        {SOFTPHONE_PROGRAM, arguments, std::chrono::seconds(60), std::nullopt, std::move(display)});
}

TEST(Microphone, ThePageGetsTheMicrophoneAsTheOptionSaysAndNothingElse) {
    struct Case {
        std::vector<std::string> options;
        bool asks;
        std::vector<std::string> lines;
    };
    const std::string mock = "microphone: audio track from Mock audio device 1";
    const std::vector<Case> cases = {
        {{"--headless"}, false,
         {"microphone permission: granted", mock, "microphone permission after asking: granted"}},
        {{"--headless", "--microphone", "granted"}, false,
         {"microphone permission: granted", mock, "microphone permission after asking: granted"}},
        // WebKit tells a page it is denied only once a request was refused.
        {{"--headless", "--microphone", "denied"}, false,
         {"microphone permission: prompt", "microphone: rejected with NotAllowedError",
          "microphone permission after asking: denied"}},
        {{"--headless", "--microphone", "ask"}, true, {"microphone permission: prompt"}},
    };
    const std::vector<std::string> refusals = {
        "camera permission: prompt",
        "camera: rejected with NotAllowedError",
        "camera permission after asking: denied",
        "geolocation permission: prompt",
        "geolocation: permission denied",
        "geolocation permission after asking: denied",
        "notifications: denied",
    };
    for (const auto& c : cases) {
        const auto result = runMicrophonePage(c.options, c.asks);
        const auto context = ::testing::PrintToString(c.options) + "\n" + describe(result);
        EXPECT_EQ(result.exitStatus, 0) << context;
        for (const auto& line : c.lines) EXPECT_TRUE(hasLine(result, line)) << line << "\n" << context;
        for (const auto& line : refusals) EXPECT_TRUE(hasLine(result, line)) << line << "\n" << context;
        EXPECT_EQ(countLines(result, noMicrophoneLine), 0) << context;
    }
}

// Without the mock devices (a display of the caller's), on a machine
// without a sound card WebKit rejects at once, asking no one: one line says why.
TEST(Microphone, AGetUserMediaWithoutAMicrophoneSaysWhy) {
    linux_host::VirtualDisplay display;
    ASSERT_EQ(linux_host::VirtualDisplay::start(display), std::nullopt);
    setenv("XAUTHORITY", display.authority().c_str(), 1);
    for (const std::string setting : {"granted", "ask"}) {
        const auto result = runMicrophonePage({"--microphone", setting}, false, display.name());
        const auto context = setting + "\n" + describe(result);
        const bool gotOne = std::any_of(result.output.begin(), result.output.end(), [](const std::string& line) {
            return line.starts_with("microphone: audio track from ");
        });
        if (gotOne) GTEST_SKIP() << "this machine has a microphone of its own\n" << context;
        EXPECT_EQ(result.exitStatus, 0) << context;
        EXPECT_TRUE(hasLine(result, "microphone: rejected with OverconstrainedError")) << context;
        EXPECT_EQ(countLines(result, noMicrophoneLine), 1) << context;
    }
}

}  // namespace
