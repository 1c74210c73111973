#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch.h"
#include "platform/mutex.h"
#include "platform/web_bridge.h"

namespace test_support {

// A web view whose page is a small model of the web application: it
// understands the handler call and the audio-session flag assignment that
// native code sends, records what the handler received, and answers each
// evaluation on the main queue, as a real web view does.
class FakeWebView : public platform::WebView {
public:
    struct Received {
        std::string action;
        std::optional<std::string> data;
        friend bool operator==(const Received&, const Received&) = default;
    };
    struct Evaluation {
        std::string script;
        bool withCompletion;
    };
    struct Outcome {
        std::optional<platform::JsonValue> result;
        std::optional<platform::Error> error;
    };
    // Decides a script's outcome instead of the page model.
    using Responder = std::function<Outcome(const std::string& script)>;

    explicit FakeWebView(std::shared_ptr<platform::DispatchQueue> mainQueue) : mainQueue(std::move(mainQueue)) {}

    void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;

    // The page model.
    void setHandlerInstalled(bool installed);
    void setHandlerThrows(bool throws);
    void setResponder(Responder responder);

    std::vector<Received> received() const;
    std::optional<bool> audioSessionFlag() const;
    std::vector<Evaluation> evaluations() const;
    std::vector<std::string> consoleLines() const;

    // The value of a single-quoted script string literal starting at `text[0]`,
    // and the length it took; empty when it is not one.
    static std::optional<std::pair<std::string, std::size_t>> parseSingleQuotedLiteral(const std::string& text);

private:
    Outcome runOnPage(const std::string& script) REQUIRES(mutex);

    std::shared_ptr<platform::DispatchQueue> mainQueue;
    mutable platform::Mutex mutex;
    bool handlerInstalled GUARDED_BY(mutex) = true;
    bool handlerThrows GUARDED_BY(mutex) = false;
    Responder responder GUARDED_BY(mutex);
    std::vector<Received> receivedActions GUARDED_BY(mutex);
    std::optional<bool> flag GUARDED_BY(mutex);
    std::vector<Evaluation> log GUARDED_BY(mutex);
    std::vector<std::string> console GUARDED_BY(mutex);
};

}  // namespace test_support
