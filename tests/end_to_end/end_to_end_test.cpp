// The program end to end: a real window and WebKit web view on a virtual X
// server, the phone simulated, and test pages that call the services and act
// as the user through `window.systemCallScreen`. One program start per group.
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
using test_support::hasLine;
using test_support::countLines;

const std::filesystem::path pages = SOFTPHONE_TEST_PAGES;

const std::vector<std::string> startUpLines = {
    "🔧 ViewController: bridgeDidLoad called",
    "✅ CallServicePlugin registered again in bridgeDidLoad",
    "🔧 ViewController: viewDidLoad called",
    "🔧 Registering CallServicePlugin manually...",
    "⚡️  Replacing the native service registered as CallService (CallServicePlugin) with a new instance",
    "✅ CallServicePlugin registered successfully with bridge",
};

class EndToEnd : public ::testing::Test {
protected:
    // Runs `page` as the bundle's index.html (beside the pages' harness).
    ProgramRun run(const std::string& page, std::vector<std::string> options,
                   std::optional<std::string> terminateAfterLine = std::nullopt) {
        std::filesystem::create_directory(bundle.path() / "web");
        std::filesystem::copy_file(pages / page, bundle.path() / "web" / "index.html");
        std::filesystem::copy_file(pages / "harness.js", bundle.path() / "web" / "harness.js");
        std::vector<std::string> arguments = {"--headless", "--web-dir", (bundle.path() / "web").string(),
                                              "--data-dir", (bundle.path() / "data").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto result = test_support::runProgram({SOFTPHONE_PROGRAM, arguments, std::chrono::seconds(40),
                                               std::move(terminateAfterLine), std::nullopt});
        EXPECT_FALSE(result.timedOut) << describe(result);
        return result;
    }

    // The page's own verdict: every check passed, and as many as it has.
    static void expectPagePassed(const ProgramRun& result, int checks) {
        EXPECT_EQ(result.exitStatus, 0) << describe(result);
        EXPECT_TRUE(hasLine(result, "DONE passed=" + std::to_string(checks) + " failed=0")) << describe(result);
    }

    // The lines of `expected` appear in this order, each right after the one before.
    static void expectStartUp(const ProgramRun& result) {
        const auto first = std::find(result.output.begin(), result.output.end(), startUpLines.front());
        ASSERT_NE(first, result.output.end()) << describe(result);
        EXPECT_TRUE(std::equal(startUpLines.begin(), startUpLines.end(), first,
                               first + std::min<std::ptrdiff_t>(startUpLines.size(), result.output.end() - first)))
            << describe(result);
    }

    test_support::TemporaryDirectory bundle;
};

TEST_F(EndToEnd, EveryMethodAnswersThePageAndTheSecondInstanceServesIt) {
    const auto result = run("calls.html", {"--automation"});
    expectPagePassed(result, 55);
    expectStartUp(result);
    EXPECT_TRUE(hasLine(result, "Notification authorization granted: true")) << describe(result);
    // The page's first line comes after the registrations.
    const auto registered = std::find(result.output.begin(), result.output.end(), startUpLines.back());
    const auto firstCheck = std::find_if(result.output.begin(), result.output.end(),
                                         [](const std::string& line) { return line.rfind("PASS ", 0) == 0; });
    EXPECT_LT(registered, firstCheck);
    // Console messages, one line each; refusals the page cannot see.
    // The page's console lines are marked as the page's, with their level.
    const auto printed = [&](const std::string& line) {
        return std::count(result.rawOutput.begin(), result.rawOutput.end(), line) == 1;
    };
    EXPECT_TRUE(printed("[page console.log] console echo: 1 {\"a\":2}")) << describe(result);
    EXPECT_TRUE(printed("[page console.error] console error echo")) << describe(result);
    EXPECT_TRUE(hasLine(result, "⚡️  CallService has no method getRecordingFileAsDataUrl; the call was not delivered"));
    EXPECT_TRUE(hasLine(result, "⚡️  Not opening https://example.com/away: it is outside the application bundle"));
    // A frame's source is a request of the page: the network rule refuses it
    // before the navigation guard would.
    EXPECT_TRUE(hasLine(result, "⚡️  Not loading https://example.com/framed: https://example.com is not an allowed "
                                "origin (--allow-origin)"));
    EXPECT_FALSE(hasLine(result, "⚡️  Not opening https://example.com/framed: it is outside the application bundle"));
}

TEST_F(EndToEnd, ActionsFromTheCallScreenReachTheHandlerEvenWhenItComesLate) {
    const auto result = run("actions.html", {"--automation", "--notifications", "denied"});
    expectPagePassed(result, 11);
    expectStartUp(result);
    EXPECT_TRUE(hasLine(result, "Notification authorization granted: false")) << describe(result);
}

TEST_F(EndToEnd, AnswerAndDeclineOnANotificationReachTheWebApplication) {
    const auto result = run("notifications.html", {"--automation", "--notifications", "error:Not allowed by the user"});
    expectPagePassed(result, 7);
    EXPECT_TRUE(hasLine(result,
                    "Notification authorization error: Error Domain=UNErrorDomain Code=1 \"Not allowed by the user\" "
                    "UserInfo={NSLocalizedDescription=Not allowed by the user}"))
        << describe(result);
    EXPECT_TRUE(hasLine(result, "handleNotificationAction not available, action: DECLINE_CALL")) << describe(result);
}

TEST_F(EndToEnd, WithoutAutomationThePageHasOnlyTheCallService) {
    const std::string verdict = "isServiceRunning {\"isRunning\":false}";
    const auto result = run("plain.html", {}, verdict);
    EXPECT_TRUE(hasLine(result, "systemCallScreen is undefined, CallService is object")) << describe(result);
    EXPECT_TRUE(hasLine(result, verdict)) << describe(result);
    // Ended by SIGTERM, as an interrupted program reports it.
    EXPECT_EQ(result.exitStatus, 128 + 15) << describe(result);
}

}  // namespace
