#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

namespace test_support {

// Runs `script` in a bare page's context; an exception fails the test.
inline void evaluatePageScript(JSCContext* context, const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size()));
    g_object_unref(value);
    JSCException* exception = jsc_context_get_exception(context);
    ASSERT_EQ(exception, nullptr) << jsc_exception_get_message(exception);
}

// The value of `script` as text.
inline std::string pageScriptText(JSCContext* context, const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size()));
    char* raw = jsc_value_to_string(value);
    std::string result = raw;
    g_free(raw);
    g_object_unref(value);
    return result;
}

}  // namespace test_support
