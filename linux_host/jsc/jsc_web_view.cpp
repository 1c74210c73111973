/*
 * Runs scripts in an in-process JavaScriptCore context. The constructor makes the context, lets
 * the global object answer to `window`, and installs a variadic `console.log` that joins its
 * arguments and passes them to the console sink. evaluateJavaScript turns the script's value into
 * JSON, parses it back and posts the completion on the main queue. evaluateToJson answers
 * synchronously with the JSON text itself. Both clear the context's exception before and after
 * evaluating, so one script's exception is never reported for the next.
 */
#include "linux_host/jsc/jsc_web_view.h"

#include <jsc/jsc.h>

#include <utility>

#include "linux_host/gobject/gobject_ptr.h"

namespace linux_host {

namespace {

// Joins each argument's string form with single spaces, so console.log("a", 1) gives "a 1". An
// argument with no string form adds only its separator. The line is dropped when the sink is
// empty.
void consoleLog(GPtrArray* arguments, gpointer userData) {
    // userData is the address of Context::console, which stays valid for as long as the context
    // that owns the function.
    auto* sink = static_cast<JscWebView::ConsoleSink*>(userData);
    std::string line;
    for (guint i = 0; i < arguments->len; ++i) {
        auto* value = static_cast<JSCValue*>(g_ptr_array_index(arguments, i));
        g_autofree char* text = jsc_value_to_string(value);
        if (i > 0) line += ' ';
        line += text ? text : "";
    }
    if (*sink) (*sink)(line);
}

}  // namespace

// Held through a unique_ptr, so the console field's address handed to console.log does not change
// while the context lives.
struct JscWebView::Context {
    GObjectPtr<JSCContext> js = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    ConsoleSink console;
};

JscWebView::JscWebView(std::shared_ptr<platform::DispatchQueue> mainQueue, ConsoleSink console)
    : context(std::make_unique<Context>()), mainQueue(std::move(mainQueue)) {
    context->console = std::move(console);
    JSCContext* js = context->js.get();
    // The global object comes back as a full reference, hence adopt rather than retain.
    const auto global = GObjectPtr<JSCValue>::adopt(jsc_context_get_global_object(js));
    // The global object becomes its own `window` property, so `window.x` and `x` name the same
    // thing.
    jsc_value_object_set_property(global.get(), "window", global.get());

    const auto consoleObject = GObjectPtr<JSCValue>::adopt(jsc_value_new_object(js, nullptr, nullptr));
    const auto log = GObjectPtr<JSCValue>::adopt(jsc_value_new_function_variadic(
        js, "log", G_CALLBACK(consoleLog), &context->console, nullptr, G_TYPE_NONE));
    jsc_value_object_set_property(consoleObject.get(), "log", log.get());
    jsc_value_object_set_property(global.get(), "console", consoleObject.get());
}

JscWebView::~JscWebView() = default;

void JscWebView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
    JSCContext* js = context->js.get();
    // Clears any leftover exception, so the check after evaluation sees only this script's.
    jsc_context_clear_exception(js);
    const auto value =
        GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(js, script.data(), static_cast<gssize>(script.size())));
    std::optional<platform::JsonValue> result;
    std::optional<platform::Error> error;
    // An exception takes precedence over any value, and is reported with domain "JavaScriptCore"
    // and code 1.
    if (JSCException* exception = jsc_context_get_exception(js)) {
        error = platform::Error{"JavaScriptCore", 1, jsc_exception_get_message(exception)};
        jsc_context_clear_exception(js);
    } else if (value && !jsc_value_is_undefined(value.get())) {
        g_autofree char* json = jsc_value_to_json(value.get(), 0);
        if (json) result = platform::JsonValue::parse(json, nullptr, false);
        if (result && result->is_discarded()) result.reset();
    }
    // The script has already run, so a call without a completion still has its side effects.
    if (!completion) return;
    // The completion is posted and never called synchronously, so it always runs after this method
    // has returned.
    mainQueue->async([completion = std::move(completion), result = std::move(result), error = std::move(error)] {
        completion(result, error);
    });
}

std::string JscWebView::evaluateToJson(const std::string& script) {
    JSCContext* js = context->js.get();
    jsc_context_clear_exception(js);
    const auto value =
        GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(js, script.data(), static_cast<gssize>(script.size())));
    if (JSCException* exception = jsc_context_get_exception(js)) {
        std::string message = std::string("exception: ") + jsc_exception_get_message(exception);
        jsc_context_clear_exception(js);
        return message;
    }
    // Both a missing value and undefined read as "undefined", and so does a value that has no JSON
    // form.
    if (!value || jsc_value_is_undefined(value.get())) return "undefined";
    g_autofree char* json = jsc_value_to_json(value.get(), 0);
    return json ? json : "undefined";
}

}  // namespace linux_host
