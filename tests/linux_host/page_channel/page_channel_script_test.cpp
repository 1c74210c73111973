// The page side of the channel in a bare JavaScript engine, with a handler
// that keeps what it is posted: what it sends, what it refuses, and that
// every call it cannot send settles.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/channel_scripts.h"
#include "linux_host/page_channel/call_limits.h"
#include "linux_host/page_channel/jsc_json.h"
#include "linux_host/page_channel/message_decoding.h"
#include "tests/linux_host/page_channel/jsc_page_script.h"

namespace {

using linux_host::GObjectPtr;

using namespace linux_host;
using platform::JsonValue;

// The key the bootstrap is built with and decodeMessage checks against; every message the page
// side posts must carry exactly this text.
const std::string key = "fedcba98765432100123456789abcdef";

class PageChannelScriptTest : public testing::Test {
protected:
    // crypto.getRandomValues fills with 7, so anything the bootstrap draws from it is fixed. With
    // posting 'throw' the handler throws before recording. With 'reject' it records, then returns
    // a rejected promise. Otherwise it records and returns a promise that never settles. call
    // keeps each outcome at its own index in settled. That is 'pending' until the call settles,
    // then 'resolved', or the rejection's message after 'Error: ' or 'other: ', followed by its
    // own enumerable property names if it has any.
    PageChannelScriptTest() {
        // Just enough of a page: a handler whose answer `posting` decides.
        evaluate(R"JS(
          var window = globalThis;
          var crypto = { getRandomValues: (array) => { array.fill(7); return array; } };
          var console = { log() {}, info() {}, warn() {}, error() {}, debug() {} };
          var posted = [];
          var posting = 'keep';
          var settled = [];
          window.webkit = { messageHandlers: { )JS" + std::string(channel_scripts::messageHandlerName) +
                 R"JS(: { postMessage(message) {
            if (posting === 'throw') throw new DOMExceptionLike('The object can not be cloned.');
            posted.push(message);
            if (posting === 'reject') return Promise.reject(new TypeError('The page was closed'));
            return new Promise(() => {});
          } } } };
          function DOMExceptionLike(message) { this.message = message; this.code = 25; }
          function call(options) {
            const index = settled.length;
            settled.push('pending');
            window.__nativeChannel.call('CallService', 'saveRecording', options).then(
              () => { settled[index] = 'resolved'; },
              (error) => { settled[index] = (error instanceof Error ? 'Error: ' : 'other: ') + error.message +
                                            (Object.keys(error).length ? ' with ' + Object.keys(error) : ''); });
          }
        )JS");
        // Runs second, so the stub handler, crypto and console already exist when the bootstrap is
        // evaluated.
        evaluate(channel_scripts::bootstrap(key));
    }

    void evaluate(const std::string& script) { test_support::evaluatePageScript(context.get(), script); }

    std::string text(const std::string& script) { return test_support::pageScriptText(context.get(), script); }

    int postedCount() { return std::stoi(text("posted.length")); }

    // The last message posted, as native code reads it.
    DecodedMessage lastPosted() {
        // Re-reads the value from `posted` and decodes it again on every call, with the fixture's
        // key and uploads.
        const auto message =
            GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), "posted[posted.length - 1]", -1));
        auto decoded = decodeMessage(message.get(), key, uploads);
        return decoded;
    }

    // Calls with the options `script` makes: how the call settled (or
    // 'pending'), and what native code makes of what was posted, if anything.
    struct Outcome {
        std::string settled;
        std::optional<DecodedMessage> posted;
    };
    // `posted` is filled only when posted.length changed, so a call refused on the page side
    // leaves it empty. `settled` is read straight after the call script, so a call left waiting,
    // as under posting 'keep', reads 'pending'.
    Outcome callWith(const std::string& script) {
        const int before = postedCount();
        evaluate("call(" + script + ");");
        Outcome outcome{text("settled[settled.length - 1]"), std::nullopt};
        if (postedCount() != before) outcome.posted = lastPosted();
        return outcome;
    }

    const GObjectPtr<JSCContext> context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    linux_host::ChannelUploads uploads;
};

// The page applies the native limits before posting. A call over a limit rejects with exactly
// calllimits::refusal's text and posts nothing. A call within the limits is posted, stays pending
// and decodes as a call. With A = maxArrayLength and B = maxValues − 3 − A, the values come to 1
// for the options, 2 for the names and A + B elements: exactly maxValues. Making B one larger is
// refused. The depth loops wrap an empty object maxDepth − 1 times, giving maxDepth nested
// objects, which passes; one more level is refused.
TEST_F(PageChannelScriptTest, TheCallLimitsHoldOnThePageAsNativeCodeHoldsThem) {
    using namespace calllimits;
    const auto n = [](std::size_t value) { return std::to_string(value); };
    struct Case {
        std::string options;
        std::optional<Excess> excess;
    };
    // In the last case a 2,400,000-character data string counts as one long-string value. The
    // total is again A + B + 4 = maxValues, so the call is posted.
    const std::vector<Case> cases = {
        {"{a: new Array(" + n(maxArrayLength) + "), b: new Array(" + n(maxValues - 3 - maxArrayLength) + ")}",
         std::nullopt},
        {"{a: new Array(" + n(maxArrayLength) + "), b: new Array(" + n(maxValues - 2 - maxArrayLength) + ")}",
         Excess::values},
        {"{list: new Array(" + n(maxArrayLength) + ")}", std::nullopt},
        {"{list: new Array(" + n(maxArrayLength + 1) + ")}", Excess::arrayLength},
        {"{list: new Array(4000000)}", Excess::arrayLength},
        {"Object.fromEntries(Array.from({length: " + n(maxKeys) + "}, (_, i) => ['k' + i, i]))", std::nullopt},
        {"Object.fromEntries(Array.from({length: " + n(maxKeys + 1) + "}, (_, i) => ['k' + i, i]))", Excess::keys},
        {"Object.fromEntries(Array.from({length: 200000}, (_, i) => ['k' + i, i]))", Excess::keys},
        {"(() => { let v = {}; for (let i = 1; i < " + n(maxDepth) + "; i++) v = {v}; return v; })()", std::nullopt},
        {"(() => { let v = {}; for (let i = 1; i < " + n(maxDepth + 1) + "; i++) v = {v}; return v; })()",
         Excess::depth},
        {"(() => { let v = {}; for (let i = 0; i < 30000; i++) v = {v}; return v; })()", Excess::depth},
        // Through toJSON too: the limits hold for what would be sent.
        {"{toJSON: () => ({list: new Array(" + n(maxArrayLength + 1) + ")})}", Excess::arrayLength},
        // A long string is one value, also when it goes in pieces.
        {"{a: new Array(" + n(maxArrayLength) + "), b: new Array(" + n(maxValues - 4 - maxArrayLength) +
             "), data: 'QUJD'.repeat(600000)}",
         std::nullopt},
    };
    for (const auto& test : cases) {
        const auto outcome = callWith(test.options);
        const std::string label = test.options.substr(0, 120);
        if (test.excess) {
            EXPECT_EQ(outcome.settled, "Error: " + refusal(*test.excess)) << label;
            EXPECT_FALSE(outcome.posted) << label;
        } else {
            EXPECT_EQ(outcome.settled, "pending") << label;
            ASSERT_TRUE(outcome.posted) << label;
            EXPECT_TRUE(std::holds_alternative<DecodedCall>(*outcome.posted)) << label;
        }
    }
}

// reads ends at 1 and the posted options hold a number. So each option is read once, and the
// posted options are a copy of that single read; a second read would have returned a function.
TEST_F(PageChannelScriptTest, OptionsAreReadOnceAsJsonWouldRenderThem) {
    // A getter that answers a number, then a function: what is sent is what was checked.
    evaluate("var reads = 0; call({ get x() { reads++; return reads === 1 ? 5 : () => {}; } });");
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(lastPosted()));
    EXPECT_EQ(std::get<DecodedCall>(lastPosted()).options, (JsonValue{{"x", 5}}));
    EXPECT_EQ(text("reads"), "1");
    EXPECT_EQ(text("typeof posted[posted.length - 1][3].x"), "number");

    // Each value as the parse of its JSON text would give it.
    const std::vector<std::string> values = {
        "{n: 1, s: 's', b: true, nil: null, u: undefined, f() {}, inf: Infinity, nan: NaN, list: [undefined, () => 1]}",
        "{date: new Date(0), wrapped: [new Number(3), new String('t'), new Boolean(false), Object(Symbol('s'))]}",
        "{instance: new (class { constructor() { this.own = 1; } get hidden() { return 2; } })()}",
        "{map: new Map([[1, 2]]), regexp: /x/, bytes: new Uint8Array([1, 2]), error: new Error('e')}",
        "{custom: {toJSON(name) { return 'named ' + name; }}, inner: [{toJSON(name) { return name; }}]}",
        "Object.assign(Object.create({inherited: 1}), {own: 2, __proto__: 3})",
        "JSON.parse('{\"__proto__\": {\"polluted\": true}}')",
        "[1, 'two']",
        "'just text'",
        "undefined",
        "() => {}",
    };
    for (const auto& value : values) {
        evaluate("var sent = " + value + ";");
        evaluate("call(sent);");
        const auto decoded = lastPosted();
        ASSERT_TRUE(std::holds_alternative<DecodedCall>(decoded)) << value;
        const auto expected = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), "JSON.parse(JSON.stringify(sent) ?? '{}')", -1));
        EXPECT_EQ(std::get<DecodedCall>(decoded).options, *jsonFromValue(expected.get())) << value;
    }
    // After every case, including a parsed object with an own __proto__ member, a fresh object
    // still has no polluted property.
    EXPECT_EQ(text("({}).polluted"), "undefined");
}

// A cyclic structure, a BigInt and a throwing getter each reject the call with an Error, and
// nothing is posted. Only the prefix is checked for the BigInt, since that wording comes from the
// engine.
TEST_F(PageChannelScriptTest, WhatJsonCannotCarryRejectsTheCall) {
    EXPECT_EQ(callWith("(() => { const v = {a: {}}; v.a.b = v; return v; })()").settled,
              "Error: JSON.stringify cannot serialize cyclic structures.");
    EXPECT_EQ(callWith("{big: 1n}").settled.rfind("Error: ", 0), 0u);
    EXPECT_EQ(callWith("{get x() { throw new Error('no x'); }}").settled, "Error: no x");
    EXPECT_EQ(postedCount(), 0);
}

// A handler that throws and one whose promise rejects both settle the call as an Error with the
// handler's message. The thrown object is no Error and has an own code, yet settled shows 'Error:
// ' with no ' with ' suffix. So the call rejects with an Error carrying only the message.
TEST_F(PageChannelScriptTest, ACallThatCannotBePostedSettlesAsRejected) {
    evaluate("posting = 'throw';");
    EXPECT_EQ(callWith("{n: 1}").settled, "Error: The object can not be cloned.");
    evaluate("posting = 'reject';");
    EXPECT_EQ(callWith("{n: 1}").settled, "Error: The page was closed");
    evaluate("posting = 'keep';");
    EXPECT_EQ(callWith("{n: 1}").settled, "pending");
}

// After the bootstrap, the page swaps the handler's postMessage and several built-ins for versions
// that record into leaked. leaked stays empty and both messages reach the original handler, so
// sending used none of the replaced functions.
TEST_F(PageChannelScriptTest, EveryMessageCarriesTheKeyPastThePagesOwnCode) {
    // The page replaces what it can reach after the channel script ran.
    evaluate(R"JS(
      var leaked = [];
      var originals = [Function.prototype.apply, Function.prototype.call, Array.prototype[Symbol.iterator],
                       Object.keys, Reflect.apply];
      const handler = window.webkit.messageHandlers.)JS" +
             std::string(channel_scripts::messageHandlerName) + R"JS(;
      handler.postMessage = (message) => { leaked.push(message); return new Promise(() => {}); };
      Function.prototype.apply = function () { leaked.push('apply'); };
      Function.prototype.call = function () { leaked.push('call'); };
      Array.prototype[Symbol.iterator] = function* () { leaked.push('iterated'); };
      Object.keys = () => { leaked.push('keys'); return []; };
      Reflect.apply = () => { leaked.push('Reflect.apply'); };
      call({filename: 'a', data: 'QUJD'.repeat(600000)});
      console.log('a line', 1);
      // Native code reads messages in a context of its own; here it shares the page's.
      Function.prototype.apply = originals[0];
      Function.prototype.call = originals[1];
      Array.prototype[Symbol.iterator] = originals[2];
      Object.keys = originals[3];
      Reflect.apply = originals[4];
    )JS");
    EXPECT_EQ(text("JSON.stringify(leaked)"), "[]");
    ASSERT_EQ(postedCount(), 2);
    const auto message = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), "posted[0]", -1));
    const auto call = decodeMessage(message.get(), key, uploads);
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(call));
    EXPECT_EQ(std::get<DecodedCall>(call).options.value("filename", ""), "a");
    // 'QUJD'.repeat(600000) is 2,400,000 characters, and it arrives whole as one option.
    EXPECT_EQ(std::get<DecodedCall>(call).options.value("data", "").size(), 2400000u);
    const auto line = lastPosted();
    ASSERT_TRUE(std::holds_alternative<DecodedConsoleLine>(line));
    // The console arguments 'a line' and 1 are joined by a space into the one posted line.
    EXPECT_EQ(std::get<DecodedConsoleLine>(line).line, "a line 1");
}

// When native code reads the page's console from what WebKit writes, the
// page side posts no console lines: each call reaches the console's own
// method once, as the one line it would have posted.
TEST(PageChannelConsole, ThroughWebKitEachCallIsOneLineForTheConsolesOwnMethod) {
    // bootstrap gets true as a second argument here. Each case must record exactly one call at the
    // same level, with one string argument, and post nothing. Arguments are joined by spaces, an
    // object appears as its JSON, an error as its name and message, no arguments as an empty
    // string, and newlines are kept.
    const struct {
        const char* call;
        const char* calls;  // what the console's own methods were given, as JSON
    } cases[] = {
        {"console.log('console echo:', 1, {a: 2})", R"([["log",["console echo: 1 {\"a\":2}"]]])"},
        {"console.error(new TypeError('boom'))", R"([["error",["TypeError: boom"]]])"},
        {"console.warn('two\\nlines')", R"([["warn",["two\nlines"]]])"},
        {"console.info()", R"([["info",[""]]])"},
        {"console.debug(undefined, null)", R"([["debug",["undefined null"]]])"},
    };
    // A new context per case keeps one case's recorded calls and posts out of the next.
    for (const auto& c : cases) {
        const auto context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
        test_support::evaluatePageScript(context.get(), R"JS(
          var window = globalThis;
          var crypto = { getRandomValues: (array) => { array.fill(7); return array; } };
          var calls = [];
          var console = {};
          for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
            console[level] = (...values) => { calls.push([level, values]); };
          }
          var posted = [];
          window.webkit = { messageHandlers: { )JS" + std::string(channel_scripts::messageHandlerName) +
                                                        R"JS(: { postMessage(message) {
            posted.push(message);
            return new Promise(() => {});
          } } } };
        )JS");
        test_support::evaluatePageScript(context.get(), channel_scripts::bootstrap(key, true));
        test_support::evaluatePageScript(context.get(), c.call);
        EXPECT_EQ(test_support::pageScriptText(context.get(), "JSON.stringify(calls)"), c.calls) << c.call;
        EXPECT_EQ(test_support::pageScriptText(context.get(), "posted.length"), "0") << c.call;
    }
}

}  // namespace
