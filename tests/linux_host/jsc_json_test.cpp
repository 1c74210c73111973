// Values between the page and native code without JSON text: they must come
// out as JSON would have made them.
#include "linux_host/webkit/jsc_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::JsonValue;

class JscJsonTest : public testing::Test {
protected:
    JscJsonTest() : context(jsc_context_new()) {}
    ~JscJsonTest() override { g_object_unref(context); }

    JsonValue fromScript(const std::string& script) {
        JSCValue* value = jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size()));
        JsonValue json = linuxhost::jsonFromValue(value);
        g_object_unref(value);
        return json;
    }

    // What the page would see: the value, written by JSON.stringify.
    std::string inPage(JsonValue json) {
        JSCValue* value = linuxhost::valueFromJson(context, std::move(json));
        jsc_context_set_value(context, "fromNative", value);
        g_object_unref(value);
        JSCValue* text = jsc_context_evaluate(context, "JSON.stringify(fromNative)", -1);
        char* raw = jsc_value_to_string(text);
        std::string result = raw ? raw : "";
        g_free(raw);
        g_object_unref(text);
        return result;
    }

    JSCContext* context;
};

TEST_F(JscJsonTest, PageValuesArriveAsJsonWouldCarryThem) {
    // Each script's value must read as the parse of its JSON text.
    const std::vector<std::string> scripts = {
        "({})",
        "({filename: 'a.m4a', data: 'QUJD', mimeType: undefined})",
        "({n: 5, neg: -5, half: 0.5, big: 1e21, zero: -0, t: true, f: false, nil: null})",
        "({list: [1, 'two', null, undefined, [3], {x: 1}], nested: {deep: {deeper: ['é', '😀']}}})",
        "[ , 1]",
        "'text with \\u0000 inside'",
    };
    for (const auto& script : scripts) {
        const JsonValue expected = fromScript("JSON.parse(JSON.stringify(" + script + "))");
        EXPECT_EQ(fromScript(script), expected) << script;
        EXPECT_EQ(fromScript(script).dump(), expected.dump()) << script;  // the same number kinds too
    }
    EXPECT_EQ(fromScript("undefined"), JsonValue(nullptr));
}

TEST_F(JscJsonTest, NativeValuesReachThePageAsTheirJsonText) {
    const std::vector<JsonValue> values = {
        JsonValue::object(),
        {{"success", true}, {"url", "data:audio/mp4;base64,QUJD"}},
        {{"formats", {"m4a", "mp4"}}, {"n", -3}, {"u", 7u}, {"x", 2.5}, {"nothing", nullptr}},
        {{"nested", {{"list", JsonValue::array({JsonValue::object(), "é😀"})}}}},
        "with \\ and \" and \n",
    };
    for (const auto& value : values) EXPECT_EQ(inPage(value), value.dump()) << value.dump();
    EXPECT_EQ(inPage(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST_F(JscJsonTest, WhatJsonTextCannotHoldBecomesWhatItsTextWouldSay) {
    EXPECT_EQ(inPage({{"nan", std::nan("")}, {"inf", HUGE_VAL}}), R"({"inf":null,"nan":null})");
    // Invalid UTF-8 becomes U+FFFD rather than losing the whole answer.
    EXPECT_EQ(inPage(std::string("ok \xff\xfe end")), "\"ok \xEF\xBF\xBD\xEF\xBF\xBD end\"");
    EXPECT_EQ(inPage(std::string("\xed\xa0\x80")), inPage(JsonValue::parse(JsonValue(std::string("\xed\xa0\x80"))
                                                                              .dump(-1, ' ', false,
                                                                                    JsonValue::error_handler_t::replace))));
}

}  // namespace
