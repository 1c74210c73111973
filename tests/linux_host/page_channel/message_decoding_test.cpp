// What native code makes of whatever a page posts to the channel's handler:
// calls and console lines with the key, read whole; everything else turned
// away with a short reason.
#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/message_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "linux_host/page_channel/call_limits.h"
#include "linux_host/page_channel/message_key.h"

namespace {

using linux_host::GObjectPtr;

using namespace linux_host;
using platform::JsonValue;

// The expected key for every decode in this fixture. The constructor also publishes the same text
// to scripts as the global `key`, so `[key, ...]` and the shorthand `{key}` carry it exactly,
// while any altered copy a test builds does not.
const std::string key = "00112233445566778899aabbccddeeff";

// Each test gets its own JavaScriptCore context and an empty ChannelUploads. Messages are real
// JavaScript values made by evaluating script text, not JSON, so getters, sparse arrays, typed
// arrays and objects with toString reach decodeMessage as a page would post them.
class MessageDecodingTest : public testing::Test {
protected:
    // `context` is already built here, because members are initialised before the constructor body
    // runs, so the key can be set as a global before any test script.
    MessageDecodingTest() {
        const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), key.c_str()));
        jsc_context_set_value(context.get(), "key", value.get());
    }

    // Passes the script's byte length to the evaluation. The same `uploads` is given to every
    // decode, so a text kept earlier in a test can be claimed by a later decode and is gone after
    // that.
    DecodedMessage decode(const std::string& script) {
        const auto message = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())));
        auto decoded = decodeMessage(message.get(), key, uploads);
        return decoded;
    }

    const GObjectPtr<JSCContext> context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    ChannelUploads uploads;
};

// Every key mismatch gives this one line, and the line names no other fault the message may have.
const std::string notFromTheTop =
    "⚡️  Ignored a message to the native channel: it did not come from the application's top document";

// Each message here would pass except for its key: one hex digit off, a trailing space, one
// character short, upper-cased, an object whose toString returns it, a huge string, an empty
// array, or a console object with no key or a NUL appended. All are dropped with notFromTheTop, so
// the key is compared as an exact string, without conversion, before the length, names or options
// are looked at.
TEST_F(MessageDecodingTest, MessagesWithoutTheKeyAreIgnored) {
    const std::vector<std::string> messages = {
        "['CallService', 'isServiceRunning', {}, 1]",  // as it was before there was a key
        "['00112233445566778899aabbccddeefe', 'CallService', 'isServiceRunning', {}, 1]",
        "[key + ' ', 'CallService', 'isServiceRunning', {}, 1]",
        "[key.slice(1), 'CallService', 'isServiceRunning', {}, 1]",
        "[{toString: () => key}, 'CallService', 'isServiceRunning', {}, 1]",
        "[key.toUpperCase(), 'CallService', 'isServiceRunning', {}, 1]",
        "['x'.repeat(10000000), 'CallService', 'isServiceRunning', {}, 1]",
        "[]",
        "({kind: 'console', level: 'log', line: 'forged'})",
        "({kind: 'console', key: key + '\\u0000', level: 'log', line: 'forged'})",
    };
    for (const auto& message : messages) {
        const auto decoded = decode(message);
        ASSERT_TRUE(std::holds_alternative<DroppedMessage>(decoded)) << message;
        EXPECT_EQ(std::get<DroppedMessage>(decoded).line, notFromTheTop) << message;
    }
}

// Each message carries the right key and breaks exactly one later rule, and the dropped line names
// that rule. The part count is the array's length, so a sparse array claiming 4000000 elements is
// reported with that number. A name fails when it is not a string or is longer than 256
// characters, so 257 fails just past the limit.
TEST_F(MessageDecodingTest, MalformedMessagesAreIgnoredWithAShortReason) {
    const std::string head = "⚡️  Ignored a message to the native channel: ";
    const std::string names = head + "a call's service and method are strings of at most 256 characters";
    const std::string longStrings = head + "its long strings are neither arrays of strings nor uploads";
    struct Case {
        std::string message;
        std::string line;
    };
    // A sixth part must be an object of long strings. A string, a nested array, an object holding
    // a non-array, or an array holding a number all give longStrings. So do options that are a
    // string, even though the sixth part beside them is well-formed.
    const std::vector<Case> cases = {
        {"42", head + "it is neither a call nor a console line"},
        {"'text'", head + "it is neither a call nor a console line"},
        {"null", head + "it is neither a call nor a console line"},
        {"({kind: 'log', key})", head + "it is neither a call nor a console line"},
        {"({kind: 'console', key, line: 7})", head + "a console line's text is a string"},
        {"[key, 'CallService', 'isServiceRunning', {}]", head + "a call has 5 or 6 parts, this one 4"},
        {"[key, 'CallService', 'isServiceRunning', {}, [], [], 1]", head + "a call has 5 or 6 parts, this one 7"},
        {"Object.assign([key], {length: 4000000})", head + "a call has 5 or 6 parts, this one 4000000"},
        {"[key, 1, 'isServiceRunning', {}, 1]", names},
        {"[key, 'CallService', null, {}, 1]", names},
        {"[key, 'CallService', 'x'.repeat(257), {}, 1]", names},
        {"[key, 'x'.repeat(50000000), 'isServiceRunning', {}, 1]", names},
        {"[key, 'CallService', 'saveRecording', {}, 'pieces', 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, [['QUJD']], 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: 'QUJD'}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: ['QUJD', 7]}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', 'options', {data: ['QUJD']}, 1]", longStrings},
        // Bytes are no long string, however they are nested.
        {"[key, 'CallService', 'saveRecording', {}, {data: new ArrayBuffer(3)}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: [new ArrayBuffer(3)]}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: ['QUJD', new ArrayBuffer(3)]}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: {bytes: new ArrayBuffer(3)}}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: new Uint8Array(3)}, 1]", longStrings},
        // An upload is named by a whole number alone.
        {"[key, 'CallService', 'saveRecording', {}, {data: {upload: '7'}}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: {upload: 0}}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: {upload: 7.5}}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: {upload: 7, size: 3}}, 1]", longStrings},
        {"[key, 'CallService', 'saveRecording', {}, {data: {uploaded: 7}}, 1]", longStrings},
    };
    for (const auto& test : cases) {
        const auto decoded = decode(test.message);
        ASSERT_TRUE(std::holds_alternative<DroppedMessage>(decoded)) << test.message;
        EXPECT_EQ(std::get<DroppedMessage>(decoded).line, test.line) << test.message;
    }
}

// Text is copied whole rather than cut at a NUL: the expected strings are built with explicit
// lengths, 13 and 17, so each keeps its NUL. A lone surrogate is not dropped but replaced by
// U+FFFD, whose UTF-8 bytes are `replacement`.
TEST_F(MessageDecodingTest, CallsAndConsoleLinesArriveWhole) {
    const std::string replacement = "\xEF\xBF\xBD";
    auto call = decode("[key, 'CallService\\u0000x', 'isServiceRunning\\u0000', {f: 'keep\\ud800-x'}, 9]");
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(call));
    EXPECT_EQ(std::get<DecodedCall>(call).service, std::string("CallService\0x", 13));
    EXPECT_EQ(std::get<DecodedCall>(call).method, std::string("isServiceRunning\0", 17));
    EXPECT_EQ(std::get<DecodedCall>(call).options, (JsonValue{{"f", "keep" + replacement + "-x"}}));
    EXPECT_EQ(std::get<DecodedCall>(call).number, 9u);

    call = decode("[key, 'CallService', 'saveRecording', {filename: 'a'}, "
                  "{data: ['QUJD\\ud800', 'REVG'], 'other\\u0000': []}, 2]");
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(call));
    EXPECT_EQ(std::get<DecodedCall>(call).options,
              (JsonValue{{"filename", "a"}, {"data", "QUJD" + replacement + "REVG"}, {std::string("other\0", 6), ""}}));

    // Only a name is not well-formed; the options are plain.
    call = decode("[key, 'CallService', 'isService\\ud800Running', {filename: 'a'}, 3]");
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(call));
    EXPECT_EQ(std::get<DecodedCall>(call).method, "isService" + replacement + "Running");
    EXPECT_EQ(std::get<DecodedCall>(call).options, (JsonValue{{"filename", "a"}}));

    // Undefined options decode as an empty object. A call number that is not whole, here 0.5,
    // leaves `number` empty without refusing the call.
    call = decode("[key, 'CallService', 'isServiceRunning', undefined, 0.5]");
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(call));
    EXPECT_EQ(std::get<DecodedCall>(call).options, JsonValue::object());
    EXPECT_EQ(std::get<DecodedCall>(call).number, std::nullopt);

    const auto line = decode("({kind: 'console', key, level: 'log', line: 'before\\ud800after\\u0000!'})");
    ASSERT_TRUE(std::holds_alternative<DecodedConsoleLine>(line));
    EXPECT_EQ(std::get<DecodedConsoleLine>(line).line, "before" + replacement + "after" + std::string("\0!", 2));
}

// Only the five exact level names are kept. A change of case, a trailing space, another word, a
// number, undefined, or an object whose toString returns 'error' each read as log, and the line
// still decodes to its text.
TEST_F(MessageDecodingTest, ConsoleLinesKeepTheConsoleLevelsAndReadAnyOtherAsLog) {
    const struct {
        const char* level;
        const char* expected;
    } cases[] = {
        {"'log'", "log"},         {"'info'", "info"},        {"'warn'", "warn"},
        {"'error'", "error"},     {"'debug'", "debug"},      {"'ERROR'", "log"},
        {"'error '", "log"},      {"'warning'", "log"},      {"2", "log"},
        {"undefined", "log"},     {"{toString() { return 'error'; }}", "log"},
    };
    for (const auto& c : cases) {
        const auto line = decode(std::string("({kind: 'console', key, level: ") + c.level + ", line: 'text'})");
        ASSERT_TRUE(std::holds_alternative<DecodedConsoleLine>(line)) << c.level;
        EXPECT_EQ(std::get<DecodedConsoleLine>(line).level, c.expected) << c.level;
        EXPECT_EQ(std::get<DecodedConsoleLine>(line).line, "text") << c.level;
    }
}

// Over-limit calls are not dropped but become RefusedCall, carrying calllimits::refusal for the
// limit crossed. In the boundary pair, with A = maxArrayLength and B = maxValues − 4 − A, the
// values come to 1 for the options, 2 for the names a and b, A + B for the elements and 1 for the
// long string: exactly maxValues, which passes. One more element gives maxValues + 1, which is
// refused for values.
TEST_F(MessageDecodingTest, CallsOverTheLimitsAreRefusedWithTheirReason) {
    using calllimits::Excess;
    const auto n = [](std::size_t value) { return std::to_string(value); };
    struct Case {
        std::string message;
        std::optional<Excess> excess;
    };
    // The key and array-length limits also hold inside the sixth part: maxKeys + 1 long-string
    // names, or maxArrayLength + 1 pieces, are refused like oversized options.
    const std::vector<Case> cases = {
        {"[key, 'CallService', 'saveRecording', {list: new Array(4000000)}, 1]", Excess::arrayLength},
        {"[key, 'CallService', 'saveRecording', Object.fromEntries(Array.from({length: 200000}, (_, i) => ['k' + i, "
         "i])), 1]",
         Excess::keys},
        // Long strings count with the other options: one value each, their names as members.
        {"[key, 'CallService', 'saveRecording', {a: new Array(" + n(calllimits::maxArrayLength) + "), b: new Array(" +
             n(calllimits::maxValues - 4 - calllimits::maxArrayLength) + ")}, {data: ['QUJD']}, 1]",
         std::nullopt},
        {"[key, 'CallService', 'saveRecording', {a: new Array(" + n(calllimits::maxArrayLength) + "), b: new Array(" +
             n(calllimits::maxValues - 3 - calllimits::maxArrayLength) + ")}, {data: ['QUJD']}, 1]",
         Excess::values},
        {"[key, 'CallService', 'saveRecording', {}, Object.fromEntries(Array.from({length: " +
             n(calllimits::maxKeys + 1) + "}, (_, i) => ['k' + i, ['x']])), 1]",
         Excess::keys},
        {"[key, 'CallService', 'saveRecording', {}, {data: new Array(" + n(calllimits::maxArrayLength + 1) +
             ").fill('x')}, 1]",
         Excess::arrayLength},
    };
    for (const auto& test : cases) {
        const auto decoded = decode(test.message);
        if (!test.excess) {
            EXPECT_TRUE(std::holds_alternative<DecodedCall>(decoded)) << test.message.substr(0, 120);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<RefusedCall>(decoded)) << test.message.substr(0, 120);
        EXPECT_EQ(std::get<RefusedCall>(decoded).message, calllimits::refusal(*test.excess));
    }
}

// An uploaded long string is claimed by the one call that names it; a call
// naming any other is answered with a rejection, so that it is still answered.
TEST_F(MessageDecodingTest, UploadedLongStringsAreClaimedOnce) {
    // The test requires admit to return false for each fresh id before keep stores a
    // four-character text under it. Both texts stay in `uploads` until a decode claims them.
    for (const std::uint64_t id : {7u, 9u}) {
        ASSERT_FALSE(uploads.admit(id, 3));
        uploads.keep(id, id == 7 ? "QUJD" : "REVG");
    }
    // claimSeven is decoded here and again below. This first time, upload 7's text becomes the
    // data option and the call number 2 is kept.
    const std::string claimSeven = "[key, 'CallService', 'saveRecording', {filename: 'a'}, {data: {upload: 7}}, 2]";
    auto call = decode(claimSeven);
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(call));
    EXPECT_EQ(std::get<DecodedCall>(call).options, (JsonValue{{"filename", "a"}, {"data", "QUJD"}}));
    EXPECT_EQ(std::get<DecodedCall>(call).number, 2u);

    // Pieces and uploads side by side.
    call = decode("[key, 'CallService', 'saveRecording', {}, {one: ['QU', 'JD'], two: {upload: 9}}, 3]");
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(call));
    EXPECT_EQ(std::get<DecodedCall>(call).options, (JsonValue{{"one", "QUJD"}, {"two", "REVG"}}));
    // Once 7 and 9 have both been claimed, pending() reports 0, so each claim removed its text.
    EXPECT_EQ(uploads.pending(), 0u);

    // A second claim of 7, and a claim of 8, which was never kept, get the same
    // unknownUploadRefusal, so a used upload reads exactly like one that never existed.
    for (const std::string& message : {claimSeven, std::string("[key, 'CallService', 'saveRecording', {}, "
                                                              "{data: {upload: 8}}, 4]")}) {
        const auto refused = decode(message);
        ASSERT_TRUE(std::holds_alternative<RefusedCall>(refused)) << message;
        EXPECT_EQ(std::get<RefusedCall>(refused).message, calllimits::unknownUploadRefusal);
    }
}

// newMessageKey gives 32 lowercase hex characters, and two calls give different keys. isMessageKey
// accepts only a string identical to its second argument: one character short, one extra, or
// another key all fail.
TEST(MessageKeyTest, KeysAreFreshAndComparedWhole) {
    const std::string first = newMessageKey();
    const std::string second = newMessageKey();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);
    EXPECT_TRUE(isMessageKey(first, first));
    EXPECT_FALSE(isMessageKey(first.substr(0, 31), first));
    EXPECT_FALSE(isMessageKey(first + "0", first));
    EXPECT_FALSE(isMessageKey(second, first));
    EXPECT_FALSE(isMessageKey("", first));
}

}  // namespace
