#pragma once

#include "linux_host/gobject/gobject_ptr.h"
#include "platform/web_bridge.h"

typedef struct _WebKitWebView WebKitWebView;

namespace linux_host {

// The web view as the system sees it. Main thread only.
class WebKitWebViewAdapter final : public platform::WebView {
public:
    explicit WebKitWebViewAdapter(WebKitWebView* view);
    WebKitWebViewAdapter(const WebKitWebViewAdapter&) = delete;
    WebKitWebViewAdapter& operator=(const WebKitWebViewAdapter&) = delete;

    // The completion, if any, gets the script's completion value as JSON
    // (nothing for undefined or for values JSON cannot carry), or the error
    // that ended the evaluation.
    void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;

private:
    const GObjectPtr<WebKitWebView> view;
};

}  // namespace linux_host
