// "showIncomingCallNotification" and "dismissIncomingCallNotification", on the
// bridge's work queue.
#include "call_service/call_service_plugin.h"
#include "platform/platform.h"
#include "platform/queue_check.h"

namespace call_service {

// The caller name falls back to "Unknown" only when the option is absent, while an absent number
// becomes "". A fresh UUID is recorded as the current call under the lock, and the answer comes
// from the provider's completion.
void CallServicePlugin::showIncomingCallNotification(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    const std::string callerName = call->getString("callerName").value_or("Unknown");
    const std::string callerNumber = call->getString("callerNumber").value_or("");
    const platform::UUID uuid = platform::UUID::random();
    std::shared_ptr<platform::CXProvider> provider;
    {
        platform::MutexLock lock(stateMutex);
        provider = callProvider;
        // The UUID is stored only when a provider exists, and under the same lock as the provider
        // read. Without a provider nothing is recorded and the call is rejected.
        if (provider) currentCallUUID = uuid;
    }
    if (!provider) {
        rejectNotInitialized(call);
        return;
    }

    platform::CXCallUpdate update = voiceCallCapabilities();
    update.remoteHandle = platform::CXHandle{platform::CXHandleType::phoneNumber,
                                             callerNumber.empty() ? "Unknown" : callerNumber};
    // An empty name shows the number. For callerName "" and callerNumber "+1555", both the handle
    // and the name read "+1555". With both empty, the handle reads "Unknown" and the name is
    // empty.
    update.localizedCallerName = callerName.empty() ? callerNumber : callerName;

    // keepAlive keeps the plugin alive until the provider's completion runs.
    provider->reportNewIncomingCall(uuid, update, [keepAlive = self(), call](std::optional<platform::Error> error) {
        if (error) {
            call->reject("Failed to show call: " + error->localizedDescription);
        } else {
            resolveSuccess(call);
        }
    });
}

void CallServicePlugin::dismissIncomingCallNotification(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    std::optional<platform::UUID> dismissed;
    std::shared_ptr<platform::CXCallController> controller;
    {
        platform::MutexLock lock(stateMutex);
        dismissed = currentCallUUID;
        controller = callController;
        // Cleared before the request, so the end is not echoed to the web app.
        currentCallUUID.reset();
    }
    // Only a recorded call is ended. The notification is withdrawn, and success resolved, even
    // when no call was current.
    if (dismissed) requestEnd(controller, *dismissed);

    auto& center = *platform::services().notificationCenter;
    center.removeDeliveredNotifications({incomingCallNotificationId});
    center.removePendingNotificationRequests({incomingCallNotificationId});
    resolveSuccess(call);
}

}  // namespace call_service
