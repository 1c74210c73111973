// The program end to end with pages that try what a hostile page of the
// bundle would: text that native code could misread, frames that post to the
// bridge themselves, options that change while they are read, and options
// too large to read, uploads without the key; and a page that holds the key.
// One program start per page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tests/end_to_end/known_key.h"
#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/upload_log.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::ProgramRun;
using test_support::describe;
using test_support::hasLine;
using test_support::countLines;

const std::filesystem::path pages = SOFTPHONE_TEST_PAGES;
const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The number of output lines that `matches`.
long linesWhere(const ProgramRun& result, const std::function<bool(const std::string&)>& matches) {
    return std::count_if(result.output.begin(), result.output.end(), matches);
}
auto startsWith(std::string head) {
    return [head = std::move(head)](const std::string& line) { return line.rfind(head, 0) == 0; };
}
auto endsWith(std::string tail) {
    return [tail = std::move(tail)](const std::string& line) { return line.ends_with(tail); };
}
auto contains(std::string part) {
    return [part = std::move(part)](const std::string& line) { return line.find(part) != std::string::npos; };
}

class HostilePage : public ::testing::Test {
protected:
    // Runs `page` as the bundle's index.html, beside the harness and `files`.
    ProgramRun run(const std::string& page, const std::vector<std::string>& files = {},
                   const std::string& program = SOFTPHONE_PROGRAM) {
        const auto web = bundle.path() / "web";
        std::filesystem::create_directories(web);
        std::filesystem::copy_file(pages / page, web / "index.html");
        for (const auto& file : files) std::filesystem::copy_file(pages / file, web / file);
        std::filesystem::copy_file(pages / "harness.js", web / "harness.js");
        auto result = test_support::runProgram(
            {program,
             {"--headless", "--automation", "--web-dir", web.string(), "--data-dir", (bundle.path() / "data").string()},
             std::chrono::seconds(180), std::nullopt, std::nullopt});
        EXPECT_FALSE(result.timedOut) << describe(result);
        return result;
    }

    static void expectPagePassed(const ProgramRun& result, int checks) {
        EXPECT_EQ(result.exitStatus, 0) << describe(result);
        EXPECT_EQ(countLines(result, "DONE passed=" + std::to_string(checks) + " failed=0"), 1) << describe(result);
    }

    std::set<std::string> recordings() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(bundle.path() / "data" / "CallRecordings")) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    test_support::TemporaryDirectory bundle;
};

TEST_F(HostilePage, TextReachesNativeCodeWhole) {
    const auto result = run("whole_text.html");
    expectPagePassed(result, 15);
    EXPECT_EQ(countLines(result, "before" + replacement + "after"), 1) << describe(result);
    EXPECT_EQ(recordings(),
              (std::set<std::string>{"rec-" + replacement + "-2024-01-01.m4a", "rec-" + replacement + "-2024-01-02.m4a",
                                     "keep.m4a", "abc.m4a", "long.m4a", "pieces.m4a"}));
    // The names went on past their NUL, so neither was found.
    const auto namedPastNul = [&](const std::string& head, const std::string& tail) {
        return std::any_of(result.output.begin(), result.output.end(), [&](const std::string& line) {
            return line.rfind(head, 0) == 0 && line.ends_with(tail) && line.size() > head.size() + tail.size();
        });
    };
    EXPECT_TRUE(namedPastNul("⚡️  CallService has no method isServiceRunning", "; the call was not delivered"))
        << describe(result);
    EXPECT_TRUE(namedPastNul("⚡️  No native service is registered as CallService", "; isServiceRunning was not called"))
        << describe(result);
}

TEST_F(HostilePage, OnlyTheTopDocumentReachesNativeCode) {
    const auto result = run("frames.html", {"framed.html", "frame_attack.js"});
    expectPagePassed(result, 10);
    // Each of the seven messages of each frame was turned away, and said so.
    EXPECT_EQ(countLines(result, "⚡️  Ignored a message to the native channel: it did not come from the application's "
                            "top document"),
              14)
        << describe(result);
    EXPECT_EQ(countLines(result, "FORGED LINE"), 0) << describe(result);
    EXPECT_EQ(countLines(result, "top document line"), 1) << describe(result);
    EXPECT_EQ(recordings(), (std::set<std::string>{"secret.m4a"}));
}

TEST_F(HostilePage, EveryCallSettlesAndHugeOptionsAreRefused) {
    const auto result = run("limits.html");
    expectPagePassed(result, 14);
    EXPECT_EQ(recordings(), (std::set<std::string>{"fromJSON.m4a"}));
}

// The channel's key never reaches page code, so these are all a page can try;
// what a request with the key may do is held by upload_body_test.
TEST_F(HostilePage, UploadsWithoutTheKeyAreRefusedAndTheBridgesOwnGoOn) {
    const test_support::UploadLog log;
    const auto result = run("uploads.html");
    expectPagePassed(result, 5);
    const std::string head = "⚡️  Refused an upload to the native channel: ";
    EXPECT_EQ(countLines(result, head + "only a POST carries an upload"), 1) << describe(result);
    EXPECT_EQ(countLines(result, head + "it did not come from the application's top document"), 2) << describe(result);
    // Were calls in one request served, this request would be refused so.
    EXPECT_EQ(countLines(result, "⚡️  Refused a call to the native channel: it did not come from the application's "
                                 "top document"),
              0)
        << describe(result);
    EXPECT_EQ(recordings(), (std::set<std::string>{"after.m4a"}));
    EXPECT_EQ(std::filesystem::file_size(bundle.path() / "data" / "CallRecordings" / "after.m4a"), 1800000u);
    // It went as its bytes.
    EXPECT_EQ(test_support::uploadSizes(result), std::vector<std::size_t>{1800000}) << describe(result);
}

// The worst a page could be: one that holds the channel's key, posting straight
// to its handler, flooding it, and leaving while calls and a large save are
// in flight.
TEST_F(HostilePage, APageHoldingTheKeyIsAnsweredOnceAndLeavesNothingPending) {
    const auto web = bundle.path() / "web";
    std::filesystem::create_directories(web);
    std::ofstream(web / "known_key.js") << "window.knownKey = '" << test_support::knownMessageKey << "';\n";
    std::filesystem::copy_file(pages / "keyed_posts.html", web / "again.html");
    const auto result = run("keyed_posts.html", {}, SOFTPHONE_KEY_HOLDER_PROGRAM);
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    for (const std::string phase : {"first", "reloaded", "navigated"}) {
        EXPECT_EQ(linesWhere(result, startsWith("PHASE " + phase + " passed=")), 1) << phase << describe(result);
    }
    EXPECT_EQ(linesWhere(result, endsWith(" failed=0")), 3) << describe(result);
    // One note for each malformed message, and no more.
    EXPECT_TRUE(hasLine(result, "MALFORMED 18")) << describe(result);
    EXPECT_EQ(linesWhere(result, startsWith("⚡️  Ignored a message to the native channel: ")), 18) << describe(result);
    EXPECT_EQ(linesWhere(result, contains("answered more than once")), 0) << describe(result);
    EXPECT_EQ(linesWhere(result, contains("never answered")), 0) << describe(result);
    // Names with NULs and lone surrogates are named whole.
    using namespace std::string_literals;
    EXPECT_EQ(countLines(result, "⚡️  No native service is registered as Call\0Service; isServiceRunning was not called"s),
              1)
        << describe(result);
    EXPECT_EQ(countLines(result, "⚡️  CallService has no method isService" + replacement +
                                     "Running; the call was not delivered"),
              1)
        << describe(result);
    // What the gone documents left, and how long it took to go: in the log.
    EXPECT_EQ(linesWhere(result, startsWith("PENDING ")), 3) << describe(result);
    for (const auto& line : result.output) {
        if (line.rfind("PENDING ", 0) == 0 || line.rfind("FLOOD ", 0) == 0) std::cout << line << "\n";
    }
}

}  // namespace
