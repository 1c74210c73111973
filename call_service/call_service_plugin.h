#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_service/action_dispatcher.h"
#include "call_service/notification_names.h"
#include "platform/call_provider.h"
#include "platform/log.h"
#include "platform/mutex.h"
#include "platform/uuid.h"
#include "platform/web_bridge.h"
#include "recordings/recording_store.h"

namespace call_service {

using platform::ServiceCall;
using ServiceCallPtr = std::shared_ptr<ServiceCall>;

// The call service the web application reaches as "CallService". It holds the
// state of the one current call, owns the call provider and controller, acts
// as the provider's delegate, and keeps the recordings folder.
//
// Queues: commands run on the bridge's serial work queue; `load`, the provider
// callbacks and action delivery on the main queue; request completions on the
// call controller's queue. Commands and provider callbacks check their queue
// on entry (platform/queue_check.h). `stateMutex` is never held across a
// platform call.
class CallServicePlugin final : public platform::NativeService,
                                public platform::CXProviderDelegate,
                                public recordings::RecordingStore {
public:
    // The state of the current call, as one consistent snapshot.
    struct CallState {
        bool isCallActive = false;
        std::string currentCallNumber;
        std::optional<platform::UUID> currentCallUUID;
        bool audioSessionActivated = false;
    };

    std::vector<platform::ServiceMethod> methodTable() const override;
    std::string registrationName() const override;
    std::string scriptName() const override;

    CallServicePlugin();

    // Main thread, right after registration: sets up the provider and controller.
    void load() override;
    bool perform(const std::string& method, const ServiceCallPtr& call) override;

    // Start, stop and status.
    void startCall(const ServiceCallPtr& call);
    void startOutgoingCall(const ServiceCallPtr& call);
    void stopCall(const ServiceCallPtr& call);
    void updateCallNumber(const ServiceCallPtr& call);
    void isServiceRunning(const ServiceCallPtr& call);

    // Incoming call.
    void showIncomingCallNotification(const ServiceCallPtr& call);
    void dismissIncomingCallNotification(const ServiceCallPtr& call);

    // Progress and control.
    void reportCallConnected(const ServiceCallPtr& call);
    void reportOutgoingCallStartedConnecting(const ServiceCallPtr& call);
    void setCallMuted(const ServiceCallPtr& call);
    void setCallHeld(const ServiceCallPtr& call);

    // Provider delegate (main queue).
    void providerDidReset(platform::CXProvider& provider) override;
    void performStartCallAction(platform::CXProvider& provider,
                                const std::shared_ptr<platform::CXStartCallAction>& action) override;
    void performAnswerCallAction(platform::CXProvider& provider,
                                 const std::shared_ptr<platform::CXAnswerCallAction>& action) override;
    void performEndCallAction(platform::CXProvider& provider,
                              const std::shared_ptr<platform::CXEndCallAction>& action) override;
    void performSetHeldCallAction(platform::CXProvider& provider,
                                  const std::shared_ptr<platform::CXSetHeldCallAction>& action) override;
    void performSetMutedCallAction(platform::CXProvider& provider,
                                   const std::shared_ptr<platform::CXSetMutedCallAction>& action) override;
    void performPlayDTMFCallAction(platform::CXProvider& provider,
                                   const std::shared_ptr<platform::CXPlayDTMFCallAction>& action) override;
    void didActivateAudioSession(platform::CXProvider& provider, platform::AVAudioSession& session) override;
    void didDeactivateAudioSession(platform::CXProvider& provider, platform::AVAudioSession& session) override;

    const std::shared_ptr<platform::DispatchQueue>& commandQueue() const override { return workQueue(); }

    // Recordings: saveRecording, getSupportedFormats, getRecordingFileUrl and
    // deleteRecordingFile (recordings::RecordingStore).

public:
    // For the host and tests.
    CallState callState() const;
    std::shared_ptr<platform::CXProvider> currentProvider() const;
    std::shared_ptr<platform::CXCallController> currentController() const;

private:
    // The current call and the system's parts that act on it, copied under
    // the lock so that no platform call is made while it is held.
    struct CallParts {
        std::optional<platform::UUID> uuid;
        std::shared_ptr<platform::CXProvider> provider;
        std::shared_ptr<platform::CXCallController> controller;
    };
    CallParts currentCallParts() const;

    void setupCallKit();
    std::shared_ptr<CallServicePlugin> self();

    // Shared steps of the commands.
    static void resolveSuccess(const ServiceCallPtr& call);
    static void resolveNoActiveCall(const ServiceCallPtr& call);
    // A command that finds no provider or controller: `load` creates them
    // before the web app can call in, but should one be missing, the command
    // says so rather than leaving the promise open.
    static void rejectNotInitialized(const ServiceCallPtr& call);
    // What every call of this service can do: voice only, hold and keypad,
    // one call at a time. Reported for new incoming and answered calls alike.
    static platform::CXCallUpdate voiceCallCapabilities();
    // Requests `action` through the call controller and answers `call` from the
    // completion: success, or `failurePhrase` + the system's description.
    void requestAndAnswer(const std::shared_ptr<platform::CXCallController>& controller,
                          std::shared_ptr<platform::CXAction> action, const ServiceCallPtr& call,
                          std::string failurePhrase);
    // "setCallMuted" and "setCallHeld": a Boolean option turned into a call action.
    void requestCallControl(
        const ServiceCallPtr& call, const std::string& option, const std::string& missingMessage,
        std::string failurePhrase,
        const std::function<std::shared_ptr<platform::CXAction>(const platform::UUID&, bool)>& makeAction);
    // Asks the system to end `call` and does not look at the outcome.
    static void requestEnd(const std::shared_ptr<platform::CXCallController>& controller, const platform::UUID& call);

    mutable platform::Mutex stateMutex;

    // Call state, in the order the service declares it.
    bool isCallActive GUARDED_BY(stateMutex) = false;
    std::string currentCallNumber GUARDED_BY(stateMutex);
    const std::string incomingCallNotificationId = notification::incomingCallNotification;
    const std::string incomingCallCategoryId = notification::incomingCallCategory;
    std::shared_ptr<platform::CXProvider> callProvider GUARDED_BY(stateMutex);
    std::shared_ptr<platform::CXCallController> callController GUARDED_BY(stateMutex);
    std::optional<platform::UUID> currentCallUUID GUARDED_BY(stateMutex);
    bool audioSessionActivated GUARDED_BY(stateMutex) = false;
    // Counts the audio session's deactivations, the system's and "stopCall"'s,
    // so that an activation notice scheduled before one of them is dropped.
    std::uint64_t audioDeactivations GUARDED_BY(stateMutex) = 0;

    ActionDispatcher dispatcher;
};

}  // namespace call_service
