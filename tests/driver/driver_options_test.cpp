// softphone-driver's command line: each option in both spellings, the
// defaults, and the mistakes it refuses before it starts anything.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "driver/driver_options.h"

namespace {

using driver::DriverOptions;
using driver::ImmediateExit;
using driver::parseDriverOptions;

// Cores handed to the parser in every test, so the default session limit can be checked against
// it: with 6 cores and no --max-sessions, maxSessions is 6.
constexpr std::size_t cores = 6;

// Parses with version "1.2.3". Any ImmediateExit (help, version or refusal) is recorded as a
// failure with its output, and default options are returned so the checks after it fail rather
// than std::get throwing.
DriverOptions parsed(const std::vector<std::string>& arguments) {
    auto result = parseDriverOptions(arguments, cores, "1.2.3");
    if (auto* exit = std::get_if<ImmediateExit>(&result)) {
        ADD_FAILURE() << "refused: " << exit->output;
        return {};
    }
    return std::get<DriverOptions>(result);
}

// webDir, keepData and program are tested in a boolean context: each is unset unless given.
TEST(DriverOptions, DefaultsAreThePortTheCoresAndTheProgramsOwn) {
    const auto options = parsed({});
    EXPECT_EQ(options.port, 4444);
    EXPECT_EQ(options.maxSessions, cores);
    EXPECT_EQ(options.sessionTimeoutSeconds, 300);
    EXPECT_EQ(options.warm, 0u);
    EXPECT_FALSE(options.webDir);
    EXPECT_FALSE(options.keepData);
    EXPECT_FALSE(options.program);
}

// Both spellings of the same seven options must give identical values; --port 0 shows that 0 is
// inside the accepted range.
TEST(DriverOptions, EachOptionTakesItsValueAfterASpaceOrAnEqualsSign) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--port", "0", "--max-sessions", "3", "--warm", "1", "--web-dir", "w", "--keep-data", "k", "--session-timeout", "2",
              "--program", "p"},
             {"--port=0", "--max-sessions=3", "--warm=1", "--web-dir=w", "--keep-data=k", "--session-timeout=2", "--program=p"}}) {
        const auto options = parsed(arguments);
        EXPECT_EQ(options.port, 0);
        EXPECT_EQ(options.maxSessions, 3u);
        EXPECT_EQ(options.warm, 1u);
        EXPECT_EQ(options.webDir, "w");
        EXPECT_EQ(options.keepData, "k");
        EXPECT_EQ(options.sessionTimeoutSeconds, 2);
        EXPECT_EQ(options.program, "p");
    }
}

// A valid --port before the flag does not stop help or version; each output is searched for one
// expected fragment.
TEST(DriverOptions, HelpAndVersionEndTheRunWithStatusZero) {
    for (const auto& [argument, expected] : std::vector<std::pair<std::string, std::string>>{
             {"--help", "--max-sessions=N"}, {"-h", "--session-timeout=S"}, {"--version", "softphone-driver 1.2.3\n"}}) {
        const auto result = parseDriverOptions({"--port", "1", argument}, cores, "1.2.3");
        ASSERT_TRUE(std::holds_alternative<ImmediateExit>(result)) << argument;
        EXPECT_EQ(std::get<ImmediateExit>(result).status, 0);
        EXPECT_NE(std::get<ImmediateExit>(result).output.find(expected), std::string::npos) << argument;
    }
}

// Each refusal has status 2, output starting with "softphone-driver: " and the expected reason
// somewhere in it; a missing value, an empty path and a bare word ("extra") are refused too.
TEST(DriverOptions, MistakesAreRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const std::vector<Case> cases{
        {{"--port", "65536"}, "--port takes a whole number from 0 to 65535, not '65536'"},
        {{"--port", "-1"}, "--port takes a whole number from 0 to 65535"},
        {{"--port=12ab"}, "not '12ab'"},
        {{"--max-sessions", "0"}, "--max-sessions takes a whole number from 1 to"},
        {{"--session-timeout", "0"}, "--session-timeout takes a whole number from 1"},
        {{"--web-dir="}, "--web-dir takes a non-empty path"},
        {{"--port"}, "--port needs a value"},
        {{"--warm", "65"}, "--warm takes a whole number from 0 to 64"},
        {{"--cold", "2"}, "unknown option '--cold'"},
        {{"extra"}, "unknown option 'extra'"},
    };
    for (const auto& c : cases) {
        const auto result = parseDriverOptions(c.arguments, cores, "1");
        ASSERT_TRUE(std::holds_alternative<ImmediateExit>(result)) << c.reason;
        const auto& exit = std::get<ImmediateExit>(result);
        EXPECT_EQ(exit.status, 2) << c.reason;
        // rfind with position 0 only matches at the start, so this checks a prefix.
        EXPECT_EQ(exit.output.rfind("softphone-driver: ", 0), 0u) << exit.output;
        EXPECT_NE(exit.output.find(c.reason), std::string::npos) << exit.output;
    }
}

// A core count of 0 still gives one session, although --max-sessions 0 is refused.
TEST(DriverOptions, NoCoresCountedMeansOneSession) {
    EXPECT_EQ(std::get<DriverOptions>(parseDriverOptions({}, 0, "1")).maxSessions, 1u);
}

}  // namespace
