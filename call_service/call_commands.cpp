// "startCall", "startOutgoingCall", "stopCall", "updateCallNumber", "isServiceRunning".
// All start on the bridge's work queue.
#include "call_service/call_service_plugin.h"
#include "platform/platform.h"
#include "platform/queue_check.h"

namespace call_service {

using platform::AVAudioSessionCategoryOptionAllowBluetoothA2DP;
using platform::AVAudioSessionCategoryPlayAndRecord;
using platform::AVAudioSessionModeVoiceChat;

void CallServicePlugin::startCall(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    bool callKnownToSystem;
    {
        platform::MutexLock lock(stateMutex);
        currentCallNumber = call->getString("callNumber").value_or("");
        callKnownToSystem = currentCallUUID.has_value();
    }
    // A call the system knows gets its audio session when the system activates it.
    if (!callKnownToSystem) {
        auto& session = *platform::services().audioSession;
        auto error = session.setCategory(AVAudioSessionCategoryPlayAndRecord, AVAudioSessionModeVoiceChat,
                                         AVAudioSessionCategoryOptionAllowBluetoothA2DP);
        if (!error) error = session.setActive(true, 0);
        if (error) {
            call->reject("Failed to start call: " + error->localizedDescription);
            return;
        }
    }
    {
        platform::MutexLock lock(stateMutex);
        isCallActive = true;
    }
    resolveSuccess(call);
}

void CallServicePlugin::startOutgoingCall(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    const std::string number = call->getString("callNumber").value_or("Unknown");
    const platform::UUID uuid = platform::UUID::random();
    std::shared_ptr<platform::CXCallController> controller;
    {
        platform::MutexLock lock(stateMutex);
        currentCallNumber = number;
        controller = callController;
        if (controller) currentCallUUID = uuid;
    }
    if (!controller) {
        rejectNotInitialized(call);
        return;
    }

    auto action = std::make_shared<platform::CXStartCallAction>(uuid, platform::CXHandle{platform::CXHandleType::phoneNumber, number});
    action->setIsVideo(false);
    controller->request(platform::CXTransaction(action), [keepAlive = self(), call, uuid](std::optional<platform::Error> error) {
        if (error) {
            call->reject("Failed to start outgoing call: " + error->localizedDescription);
            return;
        }
        {
            // Only a call that is still current becomes active: a "stopCall" that
            // ran before this completion has already ended it.
            platform::MutexLock lock(keepAlive->stateMutex);
            if (keepAlive->currentCallUUID == uuid) keepAlive->isCallActive = true;
        }
        call->resolve({{"success", true}, {"callUUID", uuid.uuidString()}});
    });
}

void CallServicePlugin::stopCall(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    std::optional<platform::UUID> endedCall;
    std::shared_ptr<platform::CXCallController> controller;
    bool deactivateAudio = false;
    {
        platform::MutexLock lock(stateMutex);
        endedCall = currentCallUUID;
        controller = callController;
        // Cleared before the end request goes out, so the system's end action
        // never finds it current and the web app does not hear its own hang-up.
        currentCallUUID.reset();
        isCallActive = false;
        deactivateAudio = !endedCall && audioSessionActivated;
    }
    if (endedCall) {
        requestEnd(controller, *endedCall);
    } else if (deactivateAudio) {
        // A failed deactivation is not reported.
        platform::services().audioSession->setActive(false, platform::AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation);
        platform::MutexLock lock(stateMutex);
        isCallActive = false;
        audioSessionActivated = false;
        ++audioDeactivations;
    }
    resolveSuccess(call);
}

void CallServicePlugin::updateCallNumber(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    {
        platform::MutexLock lock(stateMutex);
        currentCallNumber = call->getString("callNumber").value_or("");
    }
    resolveSuccess(call);
}

void CallServicePlugin::isServiceRunning(const ServiceCallPtr& call) {
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    bool running;
    {
        platform::MutexLock lock(stateMutex);
        running = isCallActive;
    }
    call->resolve({{"isRunning", running}});
}

}  // namespace call_service
