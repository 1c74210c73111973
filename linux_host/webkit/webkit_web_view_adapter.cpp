/*
 * Runs script in the web view for the bridge and, when asked, hands back the result as JSON or as
 * an error. The adapter keeps its own reference on the view. A completion is moved to the heap and
 * passed through WebKit's callback data, and evaluationFinished frees it once it has run.
 */
#include "linux_host/webkit/webkit_web_view_adapter.h"

#include "linux_host/toolkit/toolkit.h"

#include <memory>
#include <string>
#include <utility>

#include "linux_host/gobject/gobject_ptr.h"

namespace linux_host {
namespace {

std::optional<platform::JsonValue> jsonOf(JSCValue* value) {
    // A null value, undefined, JSON conversion that gives no text, and text the parser rejects all
    // come back as nothing.
    if (!value || jsc_value_is_undefined(value)) return std::nullopt;
    g_autofree char* text = jsc_value_to_json(value, 0);
    if (!text) return std::nullopt;
    // Parsed without exceptions, so bad text gives a discarded value rather than a throw.
    auto parsed = platform::JsonValue::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

void evaluationFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<platform::WebView::EvaluationCompletion> completion(
        static_cast<platform::WebView::EvaluationCompletion*>(data));
    GError* error = nullptr;
    const auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
    // The error's domain, code and message are copied into platform::Error before the GError is
    // freed; the completion then gets no value.
    if (error) {
        platform::Error failure{g_quark_to_string(error->domain), error->code, error->message ? error->message : ""};
        g_error_free(error);
        (*completion)(std::nullopt, std::move(failure));
        return;
    }
    (*completion)(jsonOf(value.get()), std::nullopt);
}

}  // namespace

WebKitWebViewAdapter::WebKitWebViewAdapter(WebKitWebView* view) : view(GObjectPtr<WebKitWebView>::retain(view)) {}

void WebKitWebViewAdapter::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
    // With no completion the script runs with no callback, so nothing is put on the heap.
    if (!completion) {
        webkit_web_view_evaluate_javascript(view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // The completion goes to the heap here; evaluationFinished takes it back in a unique_ptr and
    // frees it after calling it once.
    webkit_web_view_evaluate_javascript(view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, evaluationFinished,
                                        new EvaluationCompletion(std::move(completion)));
}

}  // namespace linux_host
