// "reportOutgoingCallStartedConnecting", "reportCallConnected", "setCallMuted",
// "setCallHeld". All start on the bridge's work queue and change no field.
#include <chrono>
#include <functional>

#include "call_service/call_service_plugin.h"
#include "platform/queue_check.h"

namespace call_service {

// The connecting time reported is the moment this command runs.
void CallServicePlugin::reportOutgoingCallStartedConnecting(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    // One snapshot of the current call's UUID, provider and controller. The controller is unused
    // here.
    const auto [uuid, provider, controller] = currentCallParts();
    if (!uuid || !provider) {
        resolveNoActiveCall(call);
        return;
    }
    provider->reportOutgoingCallStartedConnecting(*uuid, std::chrono::system_clock::now());
    resolveSuccess(call);
}

void CallServicePlugin::reportCallConnected(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    const auto [uuid, provider, controller] = currentCallParts();
    if (!uuid || !provider) {
        resolveNoActiveCall(call);
        return;
    }
    // An absent isOutgoing counts as false, so the call is treated as incoming and goes through
    // the controller.
    if (call->getBool("isOutgoing").value_or(false)) {
        provider->reportOutgoingCallConnected(*uuid, std::chrono::system_clock::now());
        resolveSuccess(call);
        return;
    }
    // An incoming call the web app answered itself: the system answers it too.
    if (!controller) {
        rejectNotInitialized(call);
        return;
    }
    // The web call's answer waits for the answer request. The phrase passed leads any failure
    // message.
    requestAndAnswer(controller, std::make_shared<platform::CXAnswerCallAction>(*uuid), call,
                     "Failed to report call connected: ");
}

void CallServicePlugin::setCallMuted(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    // The muted value is required, and its absence rejects the call before any call state is read.
    requestCallControl(call, "muted", "Missing muted parameter", "Failed to set mute state: ",
                       [](const platform::UUID& uuid, bool muted) {
                           return std::make_shared<platform::CXSetMutedCallAction>(uuid, muted);
                       });
}

void CallServicePlugin::setCallHeld(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    requestCallControl(call, "onHold", "Missing onHold parameter", "Failed to set hold state: ",
                       [](const platform::UUID& uuid, bool onHold) {
                           return std::make_shared<platform::CXSetHeldCallAction>(uuid, onHold);
                       });
}

// The option first, then the call, then the request; the answer comes from
// the request's completion.
void CallServicePlugin::requestCallControl(
    const ServiceCallPtr& call, const std::string& option, const std::string& missingMessage,
    std::string failurePhrase,
    const std::function<std::shared_ptr<platform::CXAction>(const platform::UUID&, bool)>& makeAction) {
    // The option is checked first, so a request without it is rejected even when no call is
    // active.
    const auto value = call->getBool(option);
    if (!value) {
        call->reject(missingMessage);
        return;
    }
    const auto [uuid, provider, controller] = currentCallParts();
    // Only the UUID and the controller are needed; the provider is not consulted.
    if (!uuid) {
        resolveNoActiveCall(call);
        return;
    }
    if (!controller) {
        rejectNotInitialized(call);
        return;
    }
    // For example, setCallHeld with onHold true builds CXSetHeldCallAction(uuid, true) for the
    // current call.
    requestAndAnswer(controller, makeAction(*uuid, *value), call, std::move(failurePhrase));
}

}  // namespace call_service
