/*
 * Holds the answers the commands share and the two ways they ask the call controller for a
 * transaction. requestAndAnswer settles the page's promise from the request's completion.
 * requestEnd sends an end request and ignores its outcome. voiceCallCapabilities builds the one
 * description of a voice-only call with hold and keypad.
 */
#include <utility>

#include "call_service/call_service_plugin.h"

namespace call_service {

void CallServicePlugin::resolveSuccess(const ServiceCallPtr& call) { call->resolve({{"success", true}}); }

void CallServicePlugin::resolveNoActiveCall(const ServiceCallPtr& call) {
    call->resolve({{"success", false}, {"message", "No active call"}});
}

void CallServicePlugin::rejectNotInitialized(const ServiceCallPtr& call) { call->reject("CallKit not initialized"); }

platform::CXCallUpdate CallServicePlugin::voiceCallCapabilities() {
    platform::CXCallUpdate update;
    update.hasVideo = false;
    update.supportsHolding = true;
    update.supportsDTMF = true;
    update.supportsGrouping = false;
    update.supportsUngrouping = false;
    return update;
}

void CallServicePlugin::requestAndAnswer(const std::shared_ptr<platform::CXCallController>& controller,
                                         std::shared_ptr<platform::CXAction> action, const ServiceCallPtr& call,
                                         std::string failurePhrase) {
    // The completion captures keepAlive, so the service outlives the request. failurePhrase is
    // joined directly to the system's description, so it must end with its own separator, as in
    // "Failed to …: ".
    controller->request(platform::CXTransaction(std::move(action)),
                        [keepAlive = self(), call, failurePhrase = std::move(failurePhrase)](
                            std::optional<platform::Error> error) {
                            if (error) {
                                call->reject(failurePhrase + error->localizedDescription);
                            } else {
                                resolveSuccess(call);
                            }
                        });
}

void CallServicePlugin::requestEnd(const std::shared_ptr<platform::CXCallController>& controller,
                                   const platform::UUID& call) {
    // With no controller, nothing is requested and the call is simply not ended.
    if (!controller) return;
    // The empty completion drops any error, so a failed end request leaves no trace.
    controller->request(platform::CXTransaction(std::make_shared<platform::CXEndCallAction>(call)),
                        [](std::optional<platform::Error>) {});
}

}  // namespace call_service
