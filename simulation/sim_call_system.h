#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/call_provider.h"
#include "platform/mutex.h"
#include "simulation/sim_action_log.h"
#include "simulation/sim_audio_session.h"
#include "simulation/sim_call_registry.h"

namespace simulation {

class SimProvider;

// Empty when the call screen offers the operation; otherwise why it does not.
using ScreenRefusal = std::optional<std::string>;

// The one live call, for operations that may leave the call unnamed.
struct OnlyCall {
    std::optional<platform::UUID> uuid;
    std::string error;  // set when there is no live call or more than one
};

struct SimCallSystemState {
    std::vector<SimCall> calls;
    AudioSessionState audio;
};

// The phone's call service: the calls it knows, the transactions apps request,
// the actions it hands to providers, the call's audio session, and what the
// user does on the call screen.
//
// Thread-safe. Reports and requests may come from any thread; every call-out
// (delegates, completions, the observer) happens with no lock held: they are
// posted to their queues, or called after the lock is released. Delegates
// run on their own delegate queues, request completions on the controller's
// queue, incoming-report completions on `reportQueue()`.
class SimCallSystem final : public platform::CallSystem, public std::enable_shared_from_this<SimCallSystem> {
public:
    // Install the platform services before the first provider or controller
    // is made: queues come from `platform::services().queues`.
    static std::shared_ptr<SimCallSystem> make(std::shared_ptr<SimAudioSession> audio);

    std::shared_ptr<platform::CXProvider> makeProvider(const platform::CXProviderConfiguration& configuration) override;
    std::shared_ptr<platform::CXCallController> makeCallController() override;

    // What providers report. A provider reports only its own calls: reports
    // about calls it does not own are ignored, as are progress reports that
    // would move a call backwards.
    void reportNewIncomingCall(SimProvider& provider, const platform::UUID& call, const platform::CXCallUpdate& update,
                               platform::CXErrorCompletion completion);
    void reportCall(SimProvider& provider, const platform::UUID& call, const platform::CXCallUpdate& update);
    void reportOutgoingProgress(SimProvider& provider, const platform::UUID& call, CallStatus reached);
    void reportCallEnded(SimProvider& provider, const platform::UUID& call, platform::CXCallEndedReason reason);

    // A controller's transaction: refused with an error of
    // CXErrorDomainRequestTransaction, or accepted and performed.
    void request(const platform::CXTransaction& transaction, platform::CXErrorCompletion completion,
                 std::shared_ptr<platform::DispatchQueue> completionQueue);

    // The user on the call screen. Each accepted operation becomes an action
    // for the delegate of the provider that owns the call. Capabilities the
    // app never declared are not offered.
    ScreenRefusal answer(const platform::UUID& call);
    ScreenRefusal end(const platform::UUID& call);  // declines a ringing call
    ScreenRefusal setMuted(const platform::UUID& call, bool muted);
    ScreenRefusal setHeld(const platform::UUID& call, bool onHold);
    ScreenRefusal playDTMF(const platform::UUID& call, const std::string& digits);
    // Every call ends and every provider's delegate learns of the reset; then
    // the system takes the audio session back, and the delegate of the app it
    // had been handed to learns of the deactivation.
    void reset();
    OnlyCall onlyCall() const;

    // One-shot faults for the next request or incoming-call report.
    void failNextRequest(std::string description);
    void failNextIncomingReport(std::string description);

    SimCallSystemState state() const;
    std::optional<SimCall> call(const platform::UUID& uuid) const;
    std::vector<ActionRecord> actionLog() const;
    // The providers still alive, oldest first.
    std::vector<std::shared_ptr<SimProvider>> providers() const;
    const std::shared_ptr<SimAudioSession>& audioSession() const { return audio; }
    std::shared_ptr<platform::DispatchQueue> reportQueue();

    // Called after every change of the calls or of the audio session, on the
    // thread that made the change (a reporting thread, the delegate queue that
    // completed an action, the caller of a screen operation), possibly on
    // several threads at once. Set it once, before the system is in use.
    void setObserver(std::function<void()> observer);

private:
    explicit SimCallSystem(std::shared_ptr<SimAudioSession> audio);

    struct PendingStart {
        int provider = 0;
        platform::CXHandle handle;
        // Reported by the provider while it performs the start, before the call
        // is on the screen; applied once the start is fulfilled.
        std::vector<platform::CXCallUpdate> updates;
    };
    // The audio session changing hands between the system and a provider.
    struct AudioHandOver {
        std::shared_ptr<SimProvider> provider;
        bool activated = false;
    };
    struct Dispatch {
        std::shared_ptr<platform::CXAction> action;
        std::shared_ptr<SimProvider> provider;
        std::size_t logIndex = 0;
    };

    // Adds `record` to the action log and answers its number there; trims the oldest done ones.
    std::size_t appendToLogLocked(ActionRecord record) REQUIRES(mutex);
    // The timeline's record of a request or a report (platform/timeline.h).
    static void recordRequest(const platform::CXTransaction& transaction, const std::optional<platform::Error>& error);
    static void recordReport(std::string_view report, const platform::UUID& uuid, std::string_view outcome);
    std::optional<platform::Error> acceptLocked(const platform::CXTransaction& transaction,
                                                std::vector<Dispatch>& accepted) REQUIRES(mutex);
    ScreenRefusal userAction(const platform::UUID& uuid, ActionRecord record,
                             const std::function<ScreenRefusal(const SimCall&)>& offered,
                             std::shared_ptr<platform::CXAction> action) EXCLUDES(mutex);
    void dispatch(const Dispatch& item);
    void actionCompleted(std::size_t logIndex, bool fulfilled) EXCLUDES(mutex);
    std::optional<AudioHandOver> applyLocked(const ActionRecord& record) REQUIRES(mutex);
    std::optional<AudioHandOver> activateLocked(int provider) REQUIRES(mutex);
    std::optional<AudioHandOver> deactivateIfIdleLocked(int provider) REQUIRES(mutex);
    void handOverLocked(const std::optional<AudioHandOver>& change) REQUIRES(mutex);
    std::shared_ptr<SimProvider> providerLocked(int ordinal) const REQUIRES(mutex);
    std::shared_ptr<SimProvider> newestDelegatedProviderLocked() const REQUIRES(mutex);
    std::size_t pendingStartsOf(int provider) const REQUIRES(mutex);
    void notifyObserver() EXCLUDES(mutex);

    const std::shared_ptr<SimAudioSession> audio;

    mutable platform::Mutex mutex;
    SimCallRegistry registry GUARDED_BY(mutex);
    std::map<platform::UUID, PendingStart> pendingStarts GUARDED_BY(mutex);  // accepted, not yet completed
    // The latest actions (keptHistory, and any still pending); the first has number `logBase`.
    std::deque<ActionRecord> log GUARDED_BY(mutex);
    std::size_t logBase GUARDED_BY(mutex) = 0;
    std::map<int, std::weak_ptr<SimProvider>> providerByOrdinal GUARDED_BY(mutex);
    int lastOrdinal GUARDED_BY(mutex) = 0;
    // The provider the audio session was last handed to.
    int audioProvider GUARDED_BY(mutex) = 0;
    std::optional<std::string> requestFault GUARDED_BY(mutex);
    std::optional<std::string> incomingReportFault GUARDED_BY(mutex);
    std::shared_ptr<platform::DispatchQueue> reportQueue_ GUARDED_BY(mutex);
    std::function<void()> observer GUARDED_BY(mutex);
};

}  // namespace simulation
