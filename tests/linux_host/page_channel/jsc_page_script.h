#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "linux_host/gobject/gobject_ptr.h"

namespace test_support {

using linux_host::GObjectPtr;

// Runs `script` in a bare page's context; an exception fails the test.
inline void evaluatePageScript(JSCContext* context, const std::string& script) {
    const auto value =
        GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size())));
    JSCException* exception = jsc_context_get_exception(context);
    ASSERT_EQ(exception, nullptr) << jsc_exception_get_message(exception);
}

// The value of `script` as text.
inline std::string pageScriptText(JSCContext* context, const std::string& script) {
    const auto value =
        GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size())));
    char* raw = jsc_value_to_string(value.get());
    std::string result = raw;
    g_free(raw);
    return result;
}

}  // namespace test_support
