#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/web_bridge.h"

namespace linux_host {

// A web view without a display: a JavaScriptCore context whose global object
// also answers to `window`, with a `console.log` that goes to a console sink.
// Scripts run synchronously; completions are handed to the main queue, as a
// real web view reports them. Main queue only.
class JscWebView : public platform::WebView {
public:
    using ConsoleSink = std::function<void(const std::string& line)>;

    JscWebView(std::shared_ptr<platform::DispatchQueue> mainQueue, ConsoleSink console);
    ~JscWebView() override;
    JscWebView(const JscWebView&) = delete;
    JscWebView& operator=(const JscWebView&) = delete;

    void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;

    // Runs a script and gives its value as JSON ("undefined" has none), or the
    // exception's message prefixed with "exception: ".
    std::string evaluateToJson(const std::string& script);

private:
    struct Context;
    std::unique_ptr<Context> context;
    std::shared_ptr<platform::DispatchQueue> mainQueue;
};

}  // namespace linux_host
