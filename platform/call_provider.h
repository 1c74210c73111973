#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/audio_session.h"
#include "platform/call_kit_types.h"
#include "platform/dispatch.h"
#include "platform/error.h"

namespace platform {

class CXProvider;

// Receives the actions the system performs and the audio session's hand-over.
// Every operation runs on the delegate queue given to `setDelegate`.
class CXProviderDelegate {
public:
    virtual ~CXProviderDelegate() = default;

    virtual void providerDidReset(CXProvider& provider) = 0;
    virtual void performStartCallAction(CXProvider&, const std::shared_ptr<CXStartCallAction>& action) { action->fail(); }
    virtual void performAnswerCallAction(CXProvider&, const std::shared_ptr<CXAnswerCallAction>& action) { action->fail(); }
    virtual void performEndCallAction(CXProvider&, const std::shared_ptr<CXEndCallAction>& action) { action->fail(); }
    virtual void performSetHeldCallAction(CXProvider&, const std::shared_ptr<CXSetHeldCallAction>& action) { action->fail(); }
    virtual void performSetMutedCallAction(CXProvider&, const std::shared_ptr<CXSetMutedCallAction>& action) { action->fail(); }
    virtual void performPlayDTMFCallAction(CXProvider&, const std::shared_ptr<CXPlayDTMFCallAction>& action) { action->fail(); }
    virtual void didActivateAudioSession(CXProvider&, AVAudioSession&) {}
    virtual void didDeactivateAudioSession(CXProvider&, AVAudioSession&) {}
};

using CXErrorCompletion = std::function<void(std::optional<Error>)>;

// The app's link to the system call service: it reports calls to the system and
// receives the system's actions through its delegate.
class CXProvider {
public:
    virtual ~CXProvider() = default;

    virtual const CXProviderConfiguration& configuration() const = 0;

    // The delegate is held weakly, like the platform's; `queue` runs its callbacks.
    virtual void setDelegate(std::weak_ptr<CXProviderDelegate> delegate, std::shared_ptr<DispatchQueue> queue) = 0;

    // The completion runs on a queue of the system's choosing.
    virtual void reportNewIncomingCall(const UUID& call, const CXCallUpdate& update, CXErrorCompletion completion) = 0;
    virtual void reportCall(const UUID& call, const CXCallUpdate& update) = 0;
    virtual void reportOutgoingCallStartedConnecting(const UUID& call, Date at) = 0;
    virtual void reportOutgoingCallConnected(const UUID& call, Date at) = 0;
    virtual void reportCallEnded(const UUID& call, Date at, CXCallEndedReason reason) = 0;
};

// Requests transactions of the system; completions run on the controller's own queue.
class CXCallController {
public:
    virtual ~CXCallController() = default;
    virtual void request(const CXTransaction& transaction, CXErrorCompletion completion) = 0;
};

// The phone's call service: what `CXProvider(configuration:)` and
// `CXCallController()` construct against.
class CallSystem {
public:
    virtual ~CallSystem() = default;
    virtual std::shared_ptr<CXProvider> makeProvider(const CXProviderConfiguration& configuration) = 0;
    virtual std::shared_ptr<CXCallController> makeCallController() = 0;
};

}  // namespace platform
