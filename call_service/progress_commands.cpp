// "reportOutgoingCallStartedConnecting", "reportCallConnected", "setCallMuted",
// "setCallHeld". All start on the bridge's work queue and change no field.
#include <chrono>

#include "call_service/call_service_plugin.h"

namespace callservice {

namespace {
// The controller is created by `load` before the web app can call in; should a
// command still find none, it says so rather than leaving the promise open.
constexpr const char* notInitialized = "CallKit not initialized";
}  // namespace

void CallServicePlugin::reportOutgoingCallStartedConnecting(const ServiceCallPtr& call) {
    std::optional<platform::UUID> uuid;
    std::shared_ptr<platform::CXProvider> provider;
    {
        std::lock_guard lock(stateMutex);
        uuid = currentCallUUID;
        provider = callProvider;
    }
    if (!uuid || !provider) {
        resolveNoActiveCall(call);
        return;
    }
    provider->reportOutgoingCallStartedConnecting(*uuid, std::chrono::system_clock::now());
    resolveSuccess(call);
}

void CallServicePlugin::reportCallConnected(const ServiceCallPtr& call) {
    std::optional<platform::UUID> uuid;
    std::shared_ptr<platform::CXProvider> provider;
    std::shared_ptr<platform::CXCallController> controller;
    {
        std::lock_guard lock(stateMutex);
        uuid = currentCallUUID;
        provider = callProvider;
        controller = callController;
    }
    if (!uuid || !provider) {
        resolveNoActiveCall(call);
        return;
    }
    if (call->getBool("isOutgoing").value_or(false)) {
        provider->reportOutgoingCallConnected(*uuid, std::chrono::system_clock::now());
        resolveSuccess(call);
        return;
    }
    // An incoming call the web app answered itself: the system answers it too.
    if (!controller) {
        call->reject(notInitialized);
        return;
    }
    requestAndAnswer(controller, std::make_shared<platform::CXAnswerCallAction>(*uuid), call,
                     "Failed to report call connected: ");
}

void CallServicePlugin::setCallMuted(const ServiceCallPtr& call) {
    const auto muted = call->getBool("muted");
    if (!muted) {
        call->reject("Missing muted parameter");
        return;
    }
    std::optional<platform::UUID> uuid;
    std::shared_ptr<platform::CXCallController> controller;
    {
        std::lock_guard lock(stateMutex);
        uuid = currentCallUUID;
        controller = callController;
    }
    if (!uuid) {
        resolveNoActiveCall(call);
        return;
    }
    if (!controller) {
        call->reject(notInitialized);
        return;
    }
    requestAndAnswer(controller, std::make_shared<platform::CXSetMutedCallAction>(*uuid, *muted), call,
                     "Failed to set mute state: ");
}

void CallServicePlugin::setCallHeld(const ServiceCallPtr& call) {
    const auto onHold = call->getBool("onHold");
    if (!onHold) {
        call->reject("Missing onHold parameter");
        return;
    }
    std::optional<platform::UUID> uuid;
    std::shared_ptr<platform::CXCallController> controller;
    {
        std::lock_guard lock(stateMutex);
        uuid = currentCallUUID;
        controller = callController;
    }
    if (!uuid) {
        resolveNoActiveCall(call);
        return;
    }
    if (!controller) {
        call->reject(notInitialized);
        return;
    }
    requestAndAnswer(controller, std::make_shared<platform::CXSetHeldCallAction>(*uuid, *onHold), call,
                     "Failed to set hold state: ");
}

}  // namespace callservice
