#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/error.h"
#include "platform/json.h"

namespace platform {

// The web view that shows the web application. Used on the main queue only.
class WebView {
public:
    // Called on the main thread with the script's completion value, or with an
    // error when the evaluation failed (the result is then empty).
    using EvaluationCompletion = std::function<void(std::optional<JsonValue> result, std::optional<Error> error)>;

    virtual ~WebView() = default;
    // An empty completion means nobody wants the outcome.
    virtual void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) = 0;
};

// One invocation from the web application: its options and a one-shot answer.
class ServiceCall {
public:
    virtual ~ServiceCall() = default;

    virtual const JsonValue& options() const = 0;

    // Each answers the call; only the first answer of a call counts.
    virtual void resolve(ResultObject result) = 0;
    virtual void reject(const std::string& message) = 0;

    // A value only when the key is present and holds a string.
    std::optional<std::string> getString(const std::string& key) const {
        const JsonValue& all = options();
        if (!all.is_object()) return std::nullopt;
        const auto it = all.find(key);
        if (it == all.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    }

    // A value only when the key is present and holds a Boolean.
    std::optional<bool> getBool(const std::string& key) const {
        const JsonValue& all = options();
        if (!all.is_object()) return std::nullopt;
        const auto it = all.find(key);
        if (it == all.end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    }
};

struct ServiceMethod {
    std::string name;
    std::string returnKind;  // "promise"
    friend bool operator==(const ServiceMethod&, const ServiceMethod&) = default;
};

class WebBridge;

// The shell's base for native services. The bridge attaches itself and its web
// view when it registers an instance, then calls `load`.
class NativeService : public std::enable_shared_from_this<NativeService> {
public:
    virtual ~NativeService() = default;

    virtual std::string registrationName() const = 0;
    virtual std::string scriptName() const = 0;
    virtual std::vector<ServiceMethod> methodTable() const = 0;

    virtual void load() {}

    // Runs one command on the bridge's work queue. The bridge calls it only
    // for names of `methodTable()`; it answers false for an unknown name.
    virtual bool perform(const std::string& method, const std::shared_ptr<ServiceCall>& call) = 0;

    // Called by the bridge on registration, on the main thread, with the
    // serial work queue that `perform` will run on.
    void attach(std::weak_ptr<WebBridge> bridge, std::shared_ptr<DispatchQueue> workQueue) {
        bridge_ = std::move(bridge);
        workQueue_ = std::move(workQueue);
    }
    // Empty once the bridge no longer exists. Read on the main queue.
    std::shared_ptr<WebBridge> bridge() const { return bridge_.lock(); }
    // The bridge's work queue; empty before registration.
    const std::shared_ptr<DispatchQueue>& workQueue() const { return workQueue_; }

private:
    std::weak_ptr<WebBridge> bridge_;
    std::shared_ptr<DispatchQueue> workQueue_;
};

// The shell's bridge between the web application's script and native services.
class WebBridge {
public:
    virtual ~WebBridge() = default;

    // Replaces any service registered under the same script name (noting it on
    // the console), attaches itself, calls `load`, and exposes the methods.
    virtual void registerPluginInstance(const std::shared_ptr<NativeService>& service) = 0;

    // The web view, when there is one. Read on the main queue.
    virtual std::shared_ptr<WebView> webView() const = 0;
};

}  // namespace platform
