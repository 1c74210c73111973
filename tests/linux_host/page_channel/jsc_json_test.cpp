// Values from the page to native code without JSON text: they must come out
// as JSON would have made them, text whole, and within the call limits.
#include "linux_host/page_channel/jsc_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_host/gobject/gobject_ptr.h"

namespace {

using linux_host::GObjectPtr;
using linux_host::calllimits::Excess;
using platform::JsonValue;

class JscJsonTest : public testing::Test {
protected:
    GObjectPtr<JSCValue> evaluate(const std::string& script) {
        return GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())));
    }

    JsonValue fromScript(const std::string& script) {
        const auto value = evaluate(script);
        auto json = linux_host::jsonFromValue(value.get());
        EXPECT_TRUE(json) << script;
        return json ? *json : JsonValue("<refused>");
    }

    // Which limit, if any, reading the script's value passes.
    std::optional<Excess> excessOf(const std::string& script) {
        const auto value = evaluate(script);
        linux_host::CallValueReader reader;
        const auto json = reader.json(value.get());
        EXPECT_EQ(json.has_value(), !reader.excess()) << script;
        return reader.excess();
    }

    std::string utf8(const std::string& script) {
        const auto value = evaluate(script);
        std::string text = linux_host::wholeUtf8(value.get());
        return text;
    }

    const GObjectPtr<JSCContext> context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
};

TEST_F(JscJsonTest, PageValuesArriveAsJsonWouldCarryThem) {
    // Each script's value must read as the parse of its JSON text.
    const std::vector<std::string> scripts = {
        "({})",
        "({filename: 'a.m4a', data: 'QUJD', mimeType: undefined})",
        "({n: 5, neg: -5, half: 0.5, big: 1e21, zero: -0, t: true, f: false, nil: null})",
        // A page holding the key can post what the page side would have turned to null.
        "({nan: NaN, inf: Infinity, minusInf: -Infinity, list: [NaN, -Infinity]})",
        "({list: [1, 'two', null, undefined, [3], {x: 1}], nested: {deep: {deeper: ['é', '😀']}}})",
        "[ , 1]",
        "'text with \\u0000 inside'",
        "({'with\\u0000nul': 1, 'with\\u0000nul\\u0000too': 2, 'lone\\ud800': 3, 'lone\\udc00': 4})",
        "({s: new String('wrapped \\u0000'), inherited: Object.create({hidden: 1})})",
    };
    for (const auto& script : scripts) {
        const JsonValue expected = fromScript("JSON.parse(JSON.stringify(" + script + "))");
        EXPECT_EQ(fromScript(script), expected) << script;
        EXPECT_EQ(fromScript(script).dump(), expected.dump()) << script;  // the same number kinds too
    }
    EXPECT_EQ(fromScript("undefined"), JsonValue(nullptr));
    // Names too arrive whole, so that no two read as one.
    EXPECT_EQ(fromScript("({'a\\u0000b': 1, a: 2, 'c\\ud800': 3})"),
              (JsonValue{{std::string("a\0b", 3), 1}, {"a", 2}, {"c\xEF\xBF\xBD", 3}}));
}

TEST_F(JscJsonTest, TextArrivesWholeWithLoneSurrogatesReplaced) {
    struct Case {
        const char* script;
        std::string utf8;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"'before\\ud800after'", "before" + replacement + "after"},
        {"'QUJD\\ud800REVG'", "QUJD" + replacement + "REVG"},
        {"'rec-\\ud83d-2024-01-01'", "rec-" + replacement + "-2024-01-01"},
        {"'\\udc00'", replacement},
        {"'é\\ud800é😀'", "é" + replacement + "é😀"},
        {"'\\udc00\\ud800'", replacement + replacement},
        {"'isServiceRunning\\u0000x'", std::string("isServiceRunning\0x", 18)},
        {"'\\u0000\\ud800\\u0000'", std::string("\0", 1) + replacement + std::string("\0", 1)},
        {"''", ""},
    };
    for (const auto& test : cases) EXPECT_EQ(utf8(test.script), test.utf8) << test.script;
    // Long text with a lone half far in.
    const std::string long_ = utf8("'A'.repeat(3000000) + '\\ud800' + 'B'");
    EXPECT_EQ(long_, std::string(3000000, 'A') + replacement + "B");
}

// Each limit at its value and one past it.
TEST_F(JscJsonTest, TheCallLimitsHoldAtTheirBoundaries) {
    using namespace linux_host::calllimits;
    const auto n = [](std::size_t value) { return std::to_string(value); };
    struct Case {
        std::string script;
        std::optional<Excess> excess;
    };
    const std::vector<Case> cases = {
        // The options and their members are values; an array's slots count, holes too.
        {"({a: new Array(" + n(maxArrayLength) + "), b: new Array(" + n(maxValues - 3 - maxArrayLength) + ")})",
         std::nullopt},
        {"({a: new Array(" + n(maxArrayLength) + "), b: new Array(" + n(maxValues - 2 - maxArrayLength) + ")})",
         Excess::values},
        {"new Array(" + n(maxArrayLength) + ").fill({})", std::nullopt},
        {"({list: new Array(" + n(maxArrayLength) + ")})", std::nullopt},
        {"({list: new Array(" + n(maxArrayLength + 1) + ")})", Excess::arrayLength},
        {"({list: new Array(4000000)})", Excess::arrayLength},
        {"Object.fromEntries(Array.from({length: " + n(maxKeys) + "}, (_, i) => ['k' + i, i]))", std::nullopt},
        {"Object.fromEntries(Array.from({length: " + n(maxKeys + 1) + "}, (_, i) => ['k' + i, i]))", Excess::keys},
        {"Object.fromEntries(Array.from({length: 200000}, (_, i) => ['k' + i, i]))", Excess::keys},
        {"({bytes: new Uint8Array(" + n(maxKeys + 1) + ")})", Excess::keys},
        // Undefined members count though they drop out.
        {"Object.fromEntries(Array.from({length: " + n(maxKeys + 1) + "}, (_, i) => ['k' + i, undefined]))",
         Excess::keys},
        {"(() => { let v = {}; for (let i = 1; i < " + n(maxDepth) + "; i++) v = {v}; return v; })()", std::nullopt},
        {"(() => { let v = {}; for (let i = 1; i < " + n(maxDepth + 1) + "; i++) v = {v}; return v; })()",
         Excess::depth},
        {"(() => { let v = []; for (let i = 1; i < " + n(maxDepth + 1) + "; i++) v = [v]; return v; })()",
         Excess::depth},
        {"(() => { let v = 'deep'; for (let i = 0; i < 30000; i++) v = [v]; return v; })()", Excess::depth},
        {"'a string is one value'.repeat(100000)", std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(excessOf(test.script), test.excess) << test.script.substr(0, 120);
}

// The quick checks built into the program (quick_checks.js) take the usual
// call and leave everything JavaScriptCore's own conversions would misread,
// or that is over a limit, to the value-by-value reading.
TEST_F(JscJsonTest, TheQuickChecksTakeOnlyCallsTheEnginesConversionsReadExactly) {
    using namespace linux_host::calllimits;
    const auto n = [](std::size_t value) { return std::to_string(value); };
    const std::string name = "'" + std::string(maxNameLength, 'm') + "'";
    const std::string tooLong = "'" + std::string(maxNameLength + 1, 'm') + "'";
    struct Case {
        std::string script;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"['k3y', 'CallService', 'saveRecording', {filename: 'a.m4a', list: [1, null, {x: true}]}, 7]", 5},
        {"['k3y', 'CallService', 'saveRecording', {}, {data: ['QUJD']}, 7]", 6},
        {"['k3y', " + name + ", " + name + ", Object.create(null), 7]", 5},
        {"['k3y', " + tooLong + ", 'm', {}, 7]", 0},
        {"['k3yz', 'CallService', 'saveRecording', {}, 7]", 0},
        {"['k\\ud800y', 'CallService', 'saveRecording', {}, 7]", 0},
        {"['k3y', 'CallService\\udc00', 'saveRecording', {}, 7]", 0},
        {"['k3y', 'CallService', 'saveRecording', {}]", 0},
        {"({0: 'k3y', 1: 'CallService', 2: 'saveRecording', 3: {}, 4: 7, length: 5})", 0},
        {"['k3y', 'CallService', 'saveRecording', {text: 'lone \\ud800'}, 7]", 0},
        {"['k3y', 'CallService', 'saveRecording', {'a\\u0000b': 1}, 7]", 0},
        {"['k3y', 'CallService', 'saveRecording', {when: new Date(0)}, 7]", 0},
        {"['k3y', 'CallService', 'saveRecording', {list: new Array(" + n(maxArrayLength + 1) + ")}, 7]", 0},
        {"['k3y', 'CallService', 'saveRecording', (() => { let v = {}; for (let i = 1; i < " + n(maxDepth) +
             "; i++) v = {v}; return v; })(), 7]",
         5},
        {"['k3y', 'CallService', 'saveRecording', (() => { let v = {}; for (let i = 1; i < " + n(maxDepth + 1) +
             "; i++) v = {v}; return v; })(), 7]",
         0},
    };
    for (const auto& test : cases) {
        const auto message = evaluate(test.script);
        EXPECT_EQ(linux_host::quickCallLength(message.get(), 3), test.length) << test.script.substr(0, 120);
    }
}

// WebKit reads script messages in a context it lets go of after a while and
// then makes afresh: once it and the message are gone, the context must go,
// whichever check read the message, and the checks must hold for the values
// of the next one.
TEST(JscJsonContexts, AContextGoesOnceItsValuesDoWhicheverCheckReadThem) {
    using Read = void (*)(JSCValue*);
    const struct {
        const char* check;
        Read read;
    } checks[] = {
        {"quickCallLength", [](JSCValue* message) { EXPECT_EQ(linux_host::quickCallLength(message, 3), 5u); }},
        {"CallValueReader::json", [](JSCValue* message) { EXPECT_TRUE(linux_host::jsonFromValue(message)); }},
    };
    const std::string script = "['k3y', 'CallService', 'saveRecording', {filename: 'a.m4a', list: [1, {x: true}]}, 7]";
    for (const auto& check : checks) {
        for (int round = 0; round < 3; ++round) {
            JSCContext* context = jsc_context_new();
            gpointer alive = context;
            g_object_add_weak_pointer(G_OBJECT(context), &alive);
            {
                const auto message = GObjectPtr<JSCValue>::adopt(
                    jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size())));
                check.read(message.get());
                // A Date is no plain object in any context: the checks compare with the values' own.
                const auto dated = GObjectPtr<JSCValue>::adopt(
                    jsc_context_evaluate(context, "['k3y', 'CallService', 'x', {when: new Date(0)}, 7]", -1));
                EXPECT_EQ(linux_host::quickCallLength(dated.get(), 3), 0u) << check.check;
            }
            g_object_unref(context);
            EXPECT_EQ(alive, nullptr) << check.check << ", round " << round << ": the context was kept";
            if (alive) g_object_remove_weak_pointer(G_OBJECT(alive), &alive);
        }
    }
}

TEST_F(JscJsonTest, ARefusalNamesItsLimit) {
    EXPECT_EQ(linux_host::calllimits::refusal(Excess::arrayLength),
              "The call's options are too large: an array longer than 10000");
    EXPECT_EQ(linux_host::calllimits::refusal(Excess::depth),
              "The call's options are too large: nested deeper than 32 levels");
}

}  // namespace
