#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/dispatch.h"
#include "platform/mutex.h"
#include "platform/web_bridge.h"

namespace shell {

// How a call ends, as the page's promise will see it.
struct CallAnswer {
    bool resolved = false;
    platform::ResultObject result;  // when resolved
    std::string message;            // when rejected
};

// One call as the transport (the web view's message channel, or a test)
// hands it over. `respond` is called at most once, on whatever thread answers.
struct IncomingCall {
    std::string scriptName;
    std::string method;
    platform::JsonValue options;
    std::function<void(CallAnswer)> respond;
};

using Console = std::function<void(const std::string& line)>;

// Writes each line to standard output.
Console standardOutputConsole();

// The shell's bridge: keeps the registered services by script name and routes
// each call to its service on one serial work queue, in arrival order.
class WebBridgeImpl : public platform::WebBridge, public std::enable_shared_from_this<WebBridgeImpl> {
public:
    // Called on the main thread when a service's methods become reachable, so
    // the web layer can install `window.<scriptName>`.
    using ExposureListener = std::function<void(const std::string& scriptName,
                                                const std::vector<platform::ServiceMethod>& methods)>;

    WebBridgeImpl(std::shared_ptr<platform::DispatchQueue> workQueue, Console console);

    // The main queue's thread, which they check.
    void setWebView(std::shared_ptr<platform::WebView> view);
    void setExposureListener(ExposureListener listener);
    // Attaches and loads `service` before any call can be routed to it; a
    // service it replaces is let go of outside the bridge's lock.
    void registerPluginInstance(const std::shared_ptr<platform::NativeService>& service) override;
    std::shared_ptr<platform::WebView> webView() const override;

    // Any thread. Unknown services and methods get a console note and no answer.
    void handleCall(IncomingCall call);

    std::shared_ptr<platform::NativeService> service(const std::string& scriptName) const;
    const std::shared_ptr<platform::DispatchQueue>& workQueue() const { return queue; }

    // Any thread. The calls handed to their services and not answered yet.
    std::size_t unansweredCalls() const { return unanswered->load(); }

private:
    std::shared_ptr<platform::DispatchQueue> queue;
    // Numbers the calls for the run's timeline.
    std::atomic<std::uint64_t> callCount{0};
    // Shared with each call's answer, which may come after the bridge is gone.
    std::shared_ptr<std::atomic<std::size_t>> unanswered = std::make_shared<std::atomic<std::size_t>>(0);
    Console console;
    mutable platform::Mutex mutex;
    struct Registration {
        std::shared_ptr<platform::NativeService> service;
        // The method table, read once at registration: calls are routed by it.
        std::set<std::string> methods;
    };
    std::map<std::string, Registration> services GUARDED_BY(mutex);
    std::shared_ptr<platform::WebView> view GUARDED_BY(mutex);
    ExposureListener exposureListener GUARDED_BY(mutex);
};

}  // namespace shell
