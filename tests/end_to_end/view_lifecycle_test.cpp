// The web view's life end to end: its web process lost, its top document
// sent out of the bundle, its documents brought back through the history,
// and the bundle's files reached through links. One program start per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "linux_host/launch/virtual_display.h"
#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;
using test_support::describe;
using test_support::hasLine;
using test_support::countLines;

const fs::path pages = SOFTPHONE_TEST_PAGES;

// The constructor creates an empty web folder in a fresh temporary bundle. web is declared after
// bundle, so it is built from bundle's path only once bundle exists; swapping the two members
// would break this.
class ViewLifecycle : public ::testing::Test {
protected:
    ViewLifecycle() { fs::create_directory(web); }

    // Copies test pages into the bundle, by the name each gets there.
    void addPages(const std::map<std::string, std::string>& namesInBundle) {
        // Keys are the test pages' names and values their names in the bundle. copy_file throws
        // when the target exists, so each bundle name can be used once per test.
        for (const auto& [page, name] : namesInBundle) fs::copy_file(pages / page, web / name);
    }

    // run puts --web-dir and --data-dir ahead of the test's options and allows 40 seconds.
    // terminateAfterLine, when given, ends the run once that line appears, hence the exit status
    // 128 + 15 in those tests. display chooses the display for watched runs.
    ProgramRun run(std::vector<std::string> options, std::optional<std::string> terminateAfterLine = std::nullopt,
                   std::optional<std::string> display = std::nullopt) {
        std::vector<std::string> arguments = {"--web-dir", web.string(), "--data-dir",
                                              (bundle.path() / "data").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto result = test_support::runProgram({SOFTPHONE_PROGRAM, arguments, std::chrono::seconds(40),
                                               std::move(terminateAfterLine), std::move(display)});
        EXPECT_FALSE(result.timedOut) << describe(result);
        return result;
    }

    // hasErrorLine matches a whole line of standard error, either at its start or between two
    // newlines. Both forms need the trailing newline, so text that is only part of a line does not
    // match.
    static bool hasErrorLine(const ProgramRun& result, const std::string& line) {
        return result.errors.rfind(line + "\n", 0) == 0 || result.errors.find("\n" + line + "\n") != std::string::npos;
    }

    // expectPagePassed requires exit status 0 and an exact harness summary. For example, checks 5
    // expects "DONE passed=5 failed=0".
    static void expectPagePassed(const ProgramRun& result, int checks) {
        EXPECT_EQ(result.exitStatus, 0) << describe(result);
        EXPECT_TRUE(hasLine(result, "DONE passed=" + std::to_string(checks) + " failed=0")) << describe(result);
    }

    test_support::TemporaryDirectory bundle;
    const fs::path web = bundle.path() / "web";
};

// In a headless run without automation, a crash ends the program with status 3 instead of
// reloading the page.
TEST_F(ViewLifecycle, AnUnattendedRunEndsAtOnceWhenItsWebProcessCrashes) {
    addPages({{"crashing.html", "index.html"}});
    const auto result = run({"--headless"});
    EXPECT_EQ(result.exitStatus, 3) << describe(result);
    EXPECT_TRUE(hasLine(result, "CRASHING")) << describe(result);
    EXPECT_TRUE(hasErrorLine(result, "softphone: the web view's web process crashed; ending the program"))
        << describe(result);
}

TEST_F(ViewLifecycle, AWatchedRunLoadsTheWebApplicationAgainWhenItsWebProcessCrashes) {
    // A watched run needs a display, so a virtual one is started (start gives no error on success)
    // and its authority exported. The load line shows twice: once before the crash and once after
    // the reload.
    linux_host::VirtualDisplay display;
    ASSERT_EQ(linux_host::VirtualDisplay::start(display), std::nullopt);
    setenv("XAUTHORITY", display.authority().c_str(), 1);
    addPages({{"crashing.html", "index.html"}});
    const auto result = run({}, "BACK AFTER THE CRASH", display.name());
    EXPECT_EQ(countLines(result, "LOADED crashing page"), 2) << describe(result);
    EXPECT_TRUE(hasLine(result, "BACK AFTER THE CRASH")) << describe(result);
    EXPECT_TRUE(hasErrorLine(result,
                             "softphone: the web view's web process crashed; loading the web application again"))
        << describe(result);
    // Ended by SIGTERM once the page was back.
    EXPECT_EQ(result.exitStatus, 128 + 15) << describe(result);
}

TEST_F(ViewLifecycle, TheTopDocumentStaysInTheBundleAndKeepsAnswering) {
    addPages({{"navigation.html", "index.html"}, {"harness.js", "harness.js"}});
    // The run ends at this refusal, the last one the page provokes, so every earlier refusal is
    // already in the output. A single load of the navigation page shows the top document was never
    // reloaded.
    const std::string lastRefusal = "⚡️  Not opening app://bundle/harness.js: it is not a page of the application bundle";
    const auto result = run({"--headless"}, lastRefusal);
    EXPECT_TRUE(hasLine(result, "DONE passed=19 failed=0")) << describe(result);
    EXPECT_TRUE(hasLine(result, lastRefusal)) << describe(result);
    EXPECT_EQ(result.exitStatus, 128 + 15) << describe(result);
    EXPECT_EQ(countLines(result, "LOADED navigation page"), 1) << describe(result);
    // WebKit refuses file: addresses itself, before asking.
    const std::vector<std::string> refusals = {
        "⚡️  Not opening about:blank: it is outside the application bundle",
        "⚡️  Not opening about:blank#top: it is outside the application bundle",
        "⚡️  Not opening app://bundle/missing.html: there is no such file in the application bundle",
        "⚡️  Not opening app://bundle/missing/style.css: there is no such file in the application bundle",
        "⚡️  Not opening https://example.com/away: it is outside the application bundle",
        "⚡️  Not opening data:text/html,<p>away</p>: it is outside the application bundle",
    };
    for (const auto& line : refusals) EXPECT_TRUE(hasLine(result, line)) << line << "\n" << describe(result);
    // Blob addresses carry a generated part, so only their start and end are matched.
    EXPECT_TRUE(std::any_of(result.output.begin(), result.output.end(), [](const std::string& line) {
        return line.starts_with("⚡️  Not opening blob:app://bundle/") &&
               line.ends_with(": it is outside the application bundle");
    })) << describe(result);
}

TEST_F(ViewLifecycle, ATopDocumentThatLeavesTheBundleAnywayBringsTheWebApplicationBack) {
    addPages({{"srcdoc_top.html", "index.html"}});
    const auto result = run({"--headless"}, "BACK IN THE BUNDLE");
    // Two loads show the first document and the reload that followed its leaving the bundle for
    // about:srcdoc.
    EXPECT_EQ(countLines(result, "LOADED srcdoc page"), 2) << describe(result);
    EXPECT_TRUE(hasLine(result, "⚡️  The web view left the application bundle for about:srcdoc; "
                            "loading the web application again"))
        << describe(result);
    EXPECT_EQ(result.exitStatus, 128 + 15) << describe(result);
}

TEST_F(ViewLifecycle, APageLeftWithCallsOnTheirWayComesBackAsAFreshDocument) {
    addPages({{"history_first.html", "index.html"}, {"history_second.html", "second.html"}, {"harness.js", "harness.js"}});
    const auto result = run({"--headless", "--automation"});
    expectPagePassed(result, 5);
    // Both load lines show the second page was reached and the first page was loaded again rather
    // than restored.
    EXPECT_TRUE(hasLine(result, "LOADED second page")) << describe(result);
    EXPECT_TRUE(hasLine(result, "LOADED first page, visit again")) << describe(result);
}

TEST_F(ViewLifecycle, TheBundleServesNoFileThroughALinkThatLeavesIt) {
    addPages({{"fetch_links.html", "index.html"}, {"harness.js", "harness.js"}});
    // inside-link points to a folder within web, and outside-link points to a folder beside web
    // that holds a file. The page's three checks decide what fetching through each one gives.
    fs::create_directory(web / "inside");
    test_support::writeFile(web / "inside" / "inside.txt", "inside");
    fs::create_directory_symlink("inside", web / "inside-link");
    fs::create_directory(bundle.path() / "outside");
    test_support::writeFile(bundle.path() / "outside" / "passwd", "secret");
    fs::create_directory_symlink("../outside", web / "outside-link");
    const auto result = run({"--headless", "--automation"});
    expectPagePassed(result, 3);
}

}  // namespace
