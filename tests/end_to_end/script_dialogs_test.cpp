// The page's alert, confirm and prompt end to end: answered at once, with a
// line each, when nobody is there to answer them; left to the WebDriver
// driver, whose alert commands and prompt handling answer them, under one.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end/loopback_http.h"
#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/webkit_driver_process.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::describe;

const fs::path pages = SOFTPHONE_TEST_PAGES;

fs::path bundleOf(const fs::path& directory, const std::string& page) {
    const auto web = directory / "web";
    fs::create_directories(web);
    fs::copy_file(pages / page, web / "index.html");
    return web;
}

TEST(ScriptDialogs, WithNobodyAtTheScreenEachIsAnsweredAtOnceWithALine) {
    struct Case {
        std::vector<std::string> options;
        // Without --automation the page cannot end the run: it is ended once the page is through.
        bool automation;
    };
    const std::vector<Case> cases = {{{"--headless", "--automation"}, true}, {{"--headless"}, false}};
    const std::vector<std::string> lines = {
        R"(⚡️  alert("Call ended") answered: dismissed)",
        R"(⚡️  confirm("Hang up?") answered: false)",
        R"(⚡️  prompt("Your name") answered: null)",
        R"(⚡️  alert("two\nlines\") answered: accepted") answered: dismissed)",
        "alert: undefined",
        "confirm: false",
        "prompt: null",
        "hostile alert: undefined",
        "DONE",
    };
    // The page's line as the program writes it: its backslashes escaped.
    const std::string timeline =
        R"(timeline: [["alert","Call ended","dismissed"],["confirm","Hang up?","false"],)"
        R"(["prompt","Your name","null"],["alert","two\\nlines\\") answered: accepted","dismissed"]])";
    for (const auto& c : cases) {
        test_support::TemporaryDirectory directory;
        auto arguments = c.options;
        arguments.insert(arguments.end(), {"--web-dir", bundleOf(directory.path(), "dialogs_unattended.html").string(),
                                           "--data-dir", (directory.path() / "data").string()});
        const auto result = test_support::runProgram(
            {SOFTPHONE_PROGRAM, arguments, std::chrono::seconds(60),
             c.automation ? std::nullopt : std::optional<std::string>("DONE"), std::nullopt});
        const auto context = ::testing::PrintToString(c.options) + "\n" + describe(result);
        ASSERT_FALSE(result.timedOut) << context;
        EXPECT_EQ(result.exitStatus, c.automation ? 0 : 128 + SIGTERM) << context;
        for (const auto& line : lines) EXPECT_EQ(test_support::countLines(result, line), 1) << line << "\n" << context;
        EXPECT_EQ(test_support::countLines(result, timeline), c.automation ? 1 : 0) << context;
    }
}

// WebKit's WebDriver driver, spoken to directly.
class DriverOwnsTheDialogs : public ::testing::Test {
protected:
    bool startDriver() { return driver.start(); }

    // The answer's status and its "value".
    std::pair<int, json> command(const std::string& method, const std::string& path, const json& body = nullptr) {
        const auto answer = test_support::httpRequest(driver.port(), method, path, body.is_null() ? "" : body.dump());
        const auto parsed = json::parse(answer.body, nullptr, false);
        return {answer.status, parsed.is_object() && parsed.contains("value") ? parsed["value"] : json()};
    }

    std::string log() const { return driver.log(); }

    test_support::TemporaryDirectory directory;
    test_support::WebKitDriverProcess driver{directory.path() / "driver.log"};
};

TEST_F(DriverOwnsTheDialogs, ItsAlertCommandsAndItsPromptHandlingAnswerThem) {
    ASSERT_TRUE(startDriver()) << log();
    const auto web = bundleOf(directory.path(), "dialogs_driven.html");
    const json arguments = {"--webdriver", "--headless", "--automation", "--web-dir", web.string(),
                            "--data-dir", (directory.path() / "data").string()};
    // Accepted when a command other than the alert commands meets one, so
    // that the page's answer tells the driver's from the program's (false).
    const auto [created, session] = command(
        "POST", "/session",
        {{"capabilities",
          {{"alwaysMatch",
            {{"browserName", "softphone"},
             {"unhandledPromptBehavior", "accept"},
             {"webkitgtk:browserOptions", {{"binary", SOFTPHONE_PROGRAM}, {"args", arguments}}}}}}}});
    ASSERT_EQ(created, 200) << session.dump() << "\n" << log();
    const std::string base = "/session/" + session["sessionId"].get<std::string>();
    auto run = [&](const std::string& script) {
        return command("POST", base + "/execute/sync", {{"script", script}, {"args", json::array()}});
    };
    // The page's script, once its dialog is open: the driver answers no
    // other command while none is.
    auto open = [&](const std::string& kind, const std::string& message) {
        EXPECT_EQ(run("window.openLater('" + kind + "', '" + message + "')").first, 200) << log();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (command("GET", base + "/alert/text").first != 200 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };

    open("alert", "Call ended");
    EXPECT_EQ(command("GET", base + "/alert/text"), std::pair(200, json("Call ended"))) << log();
    EXPECT_EQ(command("POST", base + "/alert/accept", json::object()).first, 200) << log();

    open("prompt", "Your name");
    EXPECT_EQ(command("GET", base + "/alert/text"), std::pair(200, json("Your name"))) << log();
    EXPECT_EQ(command("POST", base + "/alert/text", {{"text", "Grace"}}).first, 200) << log();
    EXPECT_EQ(command("POST", base + "/alert/accept", json::object()).first, 200) << log();

    open("confirm", "Hang up?");
    EXPECT_EQ(command("POST", base + "/alert/dismiss", json::object()).first, 200) << log();

    // Met by another command: unhandledPromptBehavior accepts it.
    open("confirm", "Leave the call?");
    EXPECT_EQ(command("GET", base + "/title"), std::pair(200, json("Dialogs for the driver"))) << log();

    EXPECT_EQ(run("return window.answers"),
              std::pair(200, json::parse(R"([["alert",null],["prompt","Grace"],["confirm",false],["confirm",true]])")))
        << log();
    EXPECT_EQ(command("GET", base + "/alert/text").first, 404) << "no dialog is left open\n" << log();
    EXPECT_EQ(command("DELETE", base).first, 200) << log();
    // The driver's output is the program's: the program answered none itself.
    EXPECT_EQ(log().find("answered:"), std::string::npos) << log();
}

}  // namespace
