#include "shell/web_bridge_impl.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <utility>

#include "platform/platform.h"
#include "platform/queue_check.h"
#include "platform/timeline.h"
#include "shell/bridge_service_call.h"
#include "shell/call_timeline.h"

namespace shell {

Console standardOutputConsole() {
    return [](const std::string& line) {
        // One write for the line and its break, so that lines printed by
        // other threads never land between them.
        const std::string whole = line + "\n";
        std::fwrite(whole.data(), 1, whole.size(), stdout);
        std::fflush(stdout);
    };
}

WebBridgeImpl::WebBridgeImpl(std::shared_ptr<platform::DispatchQueue> workQueue, Console console)
    : queue(std::move(workQueue)), console(std::move(console)) {}

void WebBridgeImpl::setWebView(std::shared_ptr<platform::WebView> newView) {
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(platform::services().mainQueue);
    platform::MutexLock lock(mutex);
    view = std::move(newView);
}

void WebBridgeImpl::setExposureListener(ExposureListener listener) {
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(platform::services().mainQueue);
    platform::MutexLock lock(mutex);
    exposureListener = std::move(listener);
}

std::shared_ptr<platform::WebView> WebBridgeImpl::webView() const {
    platform::MutexLock lock(mutex);
    return view;
}

void WebBridgeImpl::registerPluginInstance(const std::shared_ptr<platform::NativeService>& service) {
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(platform::services().mainQueue);
    if (!service) return;
    const std::string name = service->scriptName();
    const auto methodTable = service->methodTable();
    Registration registration{service, {}};
    for (const auto& method : methodTable) registration.methods.insert(method.name);
    // Attached and loaded before any call can reach it: `handleCall` may come
    // from any thread once the service is in the map.
    service->attach(weak_from_this(), queue);
    service->load();
    std::shared_ptr<platform::NativeService> replaced;
    ExposureListener listener;
    {
        platform::MutexLock lock(mutex);
        auto& slot = services[name];
        replaced = std::exchange(slot.service, nullptr);
        slot = std::move(registration);
        listener = exposureListener;
    }
    if (replaced && replaced != service) {
        console("⚡️  Replacing the native service registered as " + name + " (" + replaced->registrationName() +
                ") with a new instance");
    }
    // Let go of out of the lock: a service's destructor may join its threads,
    // and they may need the bridge.
    replaced.reset();
    if (listener) listener(name, methodTable);
}

std::shared_ptr<platform::NativeService> WebBridgeImpl::service(const std::string& scriptName) const {
    platform::MutexLock lock(mutex);
    const auto it = services.find(scriptName);
    return it == services.end() ? nullptr : it->second.service;
}

void WebBridgeImpl::handleCall(IncomingCall call) {
    std::shared_ptr<platform::NativeService> target;
    bool known = false;
    {
        platform::MutexLock lock(mutex);
        const auto it = services.find(call.scriptName);
        if (it != services.end()) {
            target = it->second.service;
            known = it->second.methods.count(call.method) > 0;
        }
    }
    const std::uint64_t id = ++callCount;
    recordCall(id, call, target && known);
    if (!target) {
        console("⚡️  No native service is registered as " + call.scriptName + "; " + call.method + " was not called");
        return;
    }
    if (!known) {
        console("⚡️  " + call.scriptName + " has no method " + call.method + "; the call was not delivered");
        return;
    }
    // Every call handed over is answered exactly once, by its service or when it is let go of.
    ++*unanswered;
    // The names are copied for the timeline only when there is one.
    const bool recording = platform::services().timeline != nullptr;
    auto respond = [unanswered = unanswered, respond = std::move(call.respond), id,
                    service = recording ? call.scriptName : std::string(),
                    method = recording ? call.method : std::string(),
                    since = std::chrono::steady_clock::now()](CallAnswer answer) {
        --*unanswered;
        recordAnswer(id, service, method, answer, since);
        if (respond) respond(std::move(answer));
    };
    auto serviceCall = std::make_shared<BridgeServiceCall>(call.scriptName + "." + call.method,
                                                           std::move(call.options), std::move(respond), console);
    queue->async([target = std::move(target), method = std::move(call.method), serviceCall = std::move(serviceCall)] {
        // Nothing a service throws may end the program or leave the page waiting.
        try {
            target->perform(method, serviceCall);
        } catch (const std::exception& error) {
            serviceCall->failWithException(error.what());
        } catch (...) {
            serviceCall->failWithException("not a standard exception");
        }
    });
}

}  // namespace shell
