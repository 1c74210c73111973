// Values from the page to native code without JSON text: they must come out
// as JSON would have made them.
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

}  // namespace
