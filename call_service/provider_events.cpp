// The provider delegate's operations. The system calls each on the main queue.
#include "call_service/call_service_plugin.h"
#include "call_service/web_actions.h"
#include "platform/platform.h"
#include "platform/queue_check.h"

namespace call_service {

namespace {

// The audio activation notice is delivered 0.1 seconds after the session is configured.
constexpr platform::Seconds audioActivatedNoticeDelay{0.1};

}  // namespace

void CallServicePlugin::providerDidReset(platform::CXProvider&) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    platform::MutexLock lock(stateMutex);
    // Only the current call's UUID is cleared; the other flags keep their values.
    currentCallUUID.reset();
}

void CallServicePlugin::performStartCallAction(platform::CXProvider&,
                                               const std::shared_ptr<platform::CXStartCallAction>& action) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    // The dialled handle doubles as the display name, and the action is fulfilled even when no
    // provider is current.
    platform::CXCallUpdate update = voiceCallCapabilities();
    update.remoteHandle = action->handle();
    update.localizedCallerName = action->handle().value;
    if (auto provider = currentProvider()) provider->reportCall(action->callUUID(), update);
    action->fulfill();
}

void CallServicePlugin::performAnswerCallAction(platform::CXProvider&,
                                                const std::shared_ptr<platform::CXAnswerCallAction>& action) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    if (auto provider = currentProvider()) provider->reportCall(action->callUUID(), voiceCallCapabilities());
    // The web app learns of the answer only after the provider has been given the call's
    // capabilities.
    dispatcher.deliverWebAction(webaction::answerCall);
    action->fulfill();
}

void CallServicePlugin::performEndCallAction(platform::CXProvider&,
                                             const std::shared_ptr<platform::CXEndCallAction>& action) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    bool isCurrentCall = false;
    bool audioWasActivated = false;
    {
        platform::MutexLock lock(stateMutex);
        // Only the current call's end reaches the web app. An end for another UUID, or for one
        // that dismissIncomingCallNotification already cleared, is fulfilled silently.
        isCurrentCall = currentCallUUID == action->callUUID();
        if (isCurrentCall) {
            audioWasActivated = audioSessionActivated;
            currentCallUUID.reset();
            isCallActive = false;
        }
    }
    // A call whose audio had started was hung up; any other was declined.
    if (isCurrentCall) dispatcher.deliverWebAction(audioWasActivated ? webaction::hangup : webaction::declineCall);
    action->fulfill();
}

void CallServicePlugin::performSetHeldCallAction(platform::CXProvider&,
                                                 const std::shared_ptr<platform::CXSetHeldCallAction>& action) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    // Hold and mute requests from the system screen pass straight to the web app, with no lock and
    // no state change.
    dispatcher.deliverWebAction(action->isOnHold() ? webaction::holdCall : webaction::unholdCall);
    action->fulfill();
}

void CallServicePlugin::performSetMutedCallAction(platform::CXProvider&,
                                                  const std::shared_ptr<platform::CXSetMutedCallAction>& action) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    dispatcher.deliverWebAction(action->isMuted() ? webaction::muteCall : webaction::unmuteCall);
    action->fulfill();
}

void CallServicePlugin::performPlayDTMFCallAction(platform::CXProvider&,
                                                  const std::shared_ptr<platform::CXPlayDTMFCallAction>& action) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    // The pressed digits go along as the action's data.
    dispatcher.deliverWebAction(webaction::playDTMF, action->digits());
    action->fulfill();
}

void CallServicePlugin::didActivateAudioSession(platform::CXProvider&, platform::AVAudioSession& session) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    {
        platform::MutexLock lock(stateMutex);
        // While an activation is recorded, a repeated activation does nothing, so the web app gets
        // one notice per activation.
        if (audioSessionActivated) return;
    }
    // Each step runs only if the one before succeeded: play-and-record voice chat with Bluetooth
    // A2DP, then the default input, then activation.
    auto error = session.setCategory(platform::AVAudioSessionCategoryPlayAndRecord, platform::AVAudioSessionModeVoiceChat,
                                     platform::AVAudioSessionCategoryOptionAllowBluetoothA2DP);
    if (!error) error = session.setPreferredInput(std::nullopt);
    if (!error) error = session.setActive(true, 0);
    // A session that could not be configured counts as not activated; the next
    // activation by the system configures it afresh.
    if (error) return;

    std::uint64_t deactivationsSoFar;
    {
        platform::MutexLock lock(stateMutex);
        audioSessionActivated = true;
        // For example, a counter of 3 at activation becomes 4 if didDeactivateAudioSession runs
        // before the notice is delivered, so stillCurrent returns false and the notice is dropped.
        deactivationsSoFar = audioDeactivations;
    }
    // A deactivation after this activation makes its notice stale, at any
    // attempt: the web app has heard, or will hear, that the session is gone.
    auto stillCurrent = [weakSelf = std::weak_ptr<CallServicePlugin>(self()), deactivationsSoFar] {
        // A weak pointer, so the check does not keep the plugin alive. A plugin that is gone makes
        // the notice stale.
        auto service = weakSelf.lock();
        if (!service) return false;
        platform::MutexLock lock(service->stateMutex);
        return service->audioDeactivations == deactivationsSoFar;
    };
    platform::services().mainQueue->asyncAfter(audioActivatedNoticeDelay, [keepAlive = self(), stillCurrent] {
        // stillCurrent goes along with the delivery as its check for whether the notice still
        // applies.
        keepAlive->dispatcher.deliverWebAction(webaction::audioSessionActivated, std::nullopt, 0, stillCurrent);
    });
}

void CallServicePlugin::didDeactivateAudioSession(platform::CXProvider&, platform::AVAudioSession&) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    {
        platform::MutexLock lock(stateMutex);
        currentCallUUID.reset();
        isCallActive = false;
        audioSessionActivated = false;
        // Bumping the counter invalidates every activation notice still pending.
        ++audioDeactivations;
    }
    dispatcher.deliverWebAction(webaction::audioSessionDeactivated);
}

}  // namespace call_service
