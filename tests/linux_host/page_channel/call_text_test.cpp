// A call carried as one request: its body's JSON text read into a call within
// the call limits as it is parsed, refused with the limit's rejection once
// past one, and dropped with a reason when it is no call at all.
#include "linux_host/page_channel/call_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "linux_host/page_channel/call_limits.h"

namespace {

using namespace linux_host;
using calllimits::Excess;
using platform::JsonValue;

// Joins count copies of item with commas and adds no brackets.
std::string repeated(const std::string& item, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + item;
    return text;
}

// Builds that many nested objects, e.g. 3 gives {"a":{"a":{}}}, with an empty object innermost.
std::string nested(std::size_t levels) {
    std::string text;
    for (std::size_t i = 1; i < levels; ++i) text += "{\"a\":";
    text += "{}";
    for (std::size_t i = 1; i < levels; ++i) text += "}";
    return text;
}

// Wraps the options as the third element of a [service, method, options] array.
std::string call(const std::string& options) { return "[\"CallService\",\"saveRecording\"," + options + "]"; }

TEST(CallText, ACallIsReadWholeWithItsText) {
    const auto read = readCallText(call(R"({"filename":"a\u0000b.m4a","data":"QUJD","n":[1,2.5,-3,null,true]})"));
    const auto* decoded = std::get_if<DecodedCall>(&read);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->service, "CallService");
    EXPECT_EQ(decoded->method, "saveRecording");
    EXPECT_EQ(decoded->options["filename"].get<std::string>(), std::string("a\0b.m4a", 7));
    EXPECT_EQ(decoded->options["n"], JsonValue::parse("[1,2.5,-3,null,true]"));
}

TEST(CallText, OptionsAtEachLimitAreTakenAndPastItRefused) {
    // The options count once and each member or slot once.
    const std::string widest = "[" + repeated("0", calllimits::maxArrayLength) + "]";
    // Builds maxKeys members, each named by its index.
    const std::string members = [] {
        std::string text = "{";
        for (std::size_t i = 0; i < calllimits::maxKeys; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
        return text + "}";
    }();
    // Three arrays of half the longest, each counting once for itself, and
    // zeros to make up the rest.
    const std::size_t half = calllimits::maxArrayLength / 2;
    const std::string arrays = repeated("[" + repeated("0", half) + "]", 3);
    // Counts the options array, each of the three arrays plus its half of zeros, and rest zeros,
    // for exactly maxValues. For example, with maxArrayLength 4 and maxValues 20, half is 2, the
    // arrays take 9 and rest is 10.
    const std::size_t rest = calllimits::maxValues - 1 - 3 * (half + 1);
    struct Case {
        std::string name;
        std::string options;
        std::optional<Excess> excess;
    };
    // Each limit is tried at its value and one past it. 'one member more' drops the closing brace
    // and adds an "x" member. A maxDepth nest inside an array is refused, so the array counts as a
    // level. A 3,000,000-character string counts as one value.
    const std::vector<Case> cases = {
        {"longest array", widest, std::nullopt},
        {"array one longer", "[" + repeated("0", calllimits::maxArrayLength + 1) + "]", Excess::arrayLength},
        {"most members", members, std::nullopt},
        {"one member more", members.substr(0, members.size() - 1) + ",\"x\":0}", Excess::keys},
        {"deepest", nested(calllimits::maxDepth), std::nullopt},
        {"one level deeper", nested(calllimits::maxDepth + 1), Excess::depth},
        {"deeper inside an array", "[" + nested(calllimits::maxDepth) + "]", Excess::depth},
        // Arrays of half the longest, each counting one for itself.
        {"most values", "[" + arrays + "," + repeated("0", rest) + "]", std::nullopt},
        {"one value more", "[" + arrays + "," + repeated("0", rest + 1) + "]", Excess::values},
        {"a string is one value whatever its length", "{\"data\":\"" + std::string(3'000'000, 'A') + "\"}", std::nullopt},
    };
    for (const auto& test : cases) {
        const auto read = readCallText(call(test.options));
        // A refusal must carry exactly the rejection text for the limit that was passed.
        if (test.excess) {
            const auto* refused = std::get_if<RefusedCall>(&read);
            ASSERT_TRUE(refused) << test.name;
            EXPECT_EQ(refused->message, calllimits::refusal(*test.excess)) << test.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<DecodedCall>(read)) << test.name;
        }
    }
}

// Each malformed body yields a DroppedMessage whose line has a fixed prefix and a generic reason
// and never quotes the body. The reasons separate text that is not JSON (empty, cut short,
// trailing text, invalid UTF-8) from JSON of the wrong shape. A separate reason covers a service
// or method that is not a string or is longer than maxNameLength.
TEST(CallText, WhatIsNoCallIsDroppedWithoutEchoingIt) {
    const std::string longName(calllimits::maxNameLength + 1, 'S');
    struct Case {
        std::string body;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", "its body is not JSON text"},
        {"[\"CallService\",\"isServiceRunning\",{}", "its body is not JSON text"},
        {"[\"CallService\",\"isServiceRunning\",{}] trailing", "its body is not JSON text"},
        {"[\"CallService\",\"isServiceRunning\",\"\xff\"]", "its body is not JSON text"},
        {"{\"service\":\"CallService\"}", "its body is not [service, method, options]"},
        {"[\"CallService\",\"isServiceRunning\"]", "its body is not [service, method, options]"},
        {"[\"CallService\",\"isServiceRunning\",{},1]", "its body is not [service, method, options]"},
        {"[1,\"isServiceRunning\",{}]", "it does not name a service and a method"},
        {"[\"CallService\",[\"isServiceRunning\"],{}]", "it does not name a service and a method"},
        {"[\"" + longName + "\",\"isServiceRunning\",{}]", "it does not name a service and a method"},
    };
    for (const auto& test : cases) {
        const auto read = readCallText(test.body);
        const auto* dropped = std::get_if<DroppedMessage>(&read);
        // Failure output shows at most 80 characters of a body, which keeps the long-name case
        // readable.
        ASSERT_TRUE(dropped) << test.body.substr(0, 80);
        EXPECT_EQ(dropped->line, "⚡️  Ignored a call to the native channel: " + test.reason) << test.body.substr(0, 80);
    }
}

}  // namespace
