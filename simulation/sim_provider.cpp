/*
 * Bridges the simulated call service and the app's provider delegate. Reports from the app are
 * forwarded straight to the SimCallSystem together with this provider, and their dates are
 * dropped. Actions, resets and audio-session hand-overs from the service all go through deliver,
 * which takes the delegate and its queue under the mutex and runs the work on that queue later.
 * When no queue is set, or the delegate has been released by the time the block runs, the optional
 * fallback runs instead; for actions, that fallback fails the action.
 */
#include "simulation/sim_provider.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/timeline.h"
#include "simulation/sim_action_log.h"
#include "simulation/sim_call_system.h"

namespace simulation {
namespace {

// Calls the delegate operation that matches the action's type.
void performOn(platform::CXProviderDelegate& delegate, platform::CXProvider& provider,
               const std::shared_ptr<platform::CXAction>& action) {
    using namespace platform;
    // The first matching action type wins; an unrecognized type is failed rather than left
    // pending.
    if (auto start = std::dynamic_pointer_cast<CXStartCallAction>(action)) {
        delegate.performStartCallAction(provider, start);
    } else if (auto answer = std::dynamic_pointer_cast<CXAnswerCallAction>(action)) {
        delegate.performAnswerCallAction(provider, answer);
    } else if (auto end = std::dynamic_pointer_cast<CXEndCallAction>(action)) {
        delegate.performEndCallAction(provider, end);
    } else if (auto held = std::dynamic_pointer_cast<CXSetHeldCallAction>(action)) {
        delegate.performSetHeldCallAction(provider, held);
    } else if (auto muted = std::dynamic_pointer_cast<CXSetMutedCallAction>(action)) {
        delegate.performSetMutedCallAction(provider, muted);
    } else if (auto dtmf = std::dynamic_pointer_cast<CXPlayDTMFCallAction>(action)) {
        delegate.performPlayDTMFCallAction(provider, dtmf);
    } else {
        action->fail();
    }
}

// The delegate operation an action calls, as the timeline names it:
// "performAnswerCallAction" for a CXAnswerCallAction.
std::string performName(const platform::CXAction& action) {
    // Drops the first two characters of the type name, so CXEndCallAction becomes
    // performEndCallAction.
    return "perform" + std::string(actionTypeName(action)).substr(2);
}

std::optional<platform::UUID> callOf(const platform::CXAction& action) {
    // Only call actions carry a call UUID; other actions are recorded on the timeline without one.
    if (const auto* call = dynamic_cast<const platform::CXCallAction*>(&action)) return call->callUUID();
    return std::nullopt;
}

void recordEvent(std::string_view event, const std::optional<platform::UUID>& call = std::nullopt) {
    platform::recordOnTimeline(platform::timelinekind::providerEvent,
                               [&] { return platform::JsonValue{{"event", std::string(event)}}; }, call);
}

}  // namespace

SimProvider::SimProvider(std::shared_ptr<SimCallSystem> system, platform::CXProviderConfiguration configuration,
                         int ordinal)
    : system(std::move(system)), configuration_(std::move(configuration)), ordinal_(ordinal) {}

const platform::CXProviderConfiguration& SimProvider::configuration() const { return configuration_; }

void SimProvider::setDelegate(std::weak_ptr<platform::CXProviderDelegate> newDelegate,
                              std::shared_ptr<platform::DispatchQueue> newQueue) {
    // The substitution happens before locking, so after any setDelegate the stored queue is the
    // main queue rather than null.
    if (!newQueue) newQueue = platform::services().mainQueue;
    platform::MutexLock lock(mutex);
    delegate = std::move(newDelegate);
    queue = std::move(newQueue);
}

bool SimProvider::hasDelegate() const {
    platform::MutexLock lock(mutex);
    // Both are needed: before setDelegate there is no queue, and a set delegate may have been
    // released since.
    return queue && !delegate.expired();
}

std::shared_ptr<platform::DispatchQueue> SimProvider::delegateQueue() const {
    platform::MutexLock lock(mutex);
    return queue;
}

void SimProvider::reportNewIncomingCall(const platform::UUID& call, const platform::CXCallUpdate& update,
                                        platform::CXErrorCompletion completion) {
    system->reportNewIncomingCall(*this, call, update, std::move(completion));
}

void SimProvider::reportCall(const platform::UUID& call, const platform::CXCallUpdate& update) {
    system->reportCall(*this, call, update);
}

// The date is not passed on; only the status change reaches the service.
void SimProvider::reportOutgoingCallStartedConnecting(const platform::UUID& call, platform::Date) {
    system->reportOutgoingProgress(*this, call, CallStatus::connecting);
}

void SimProvider::reportOutgoingCallConnected(const platform::UUID& call, platform::Date) {
    system->reportOutgoingProgress(*this, call, CallStatus::connected);
}

void SimProvider::reportCallEnded(const platform::UUID& call, platform::Date, platform::CXCallEndedReason reason) {
    system->reportCallEnded(*this, call, reason);
}

void SimProvider::deliver(std::function<void(platform::CXProviderDelegate&)> work, std::function<void()> whenGone) {
    std::weak_ptr<platform::CXProviderDelegate> target;
    std::shared_ptr<platform::DispatchQueue> targetQueue;
    {
        platform::MutexLock lock(mutex);
        target = delegate;
        targetQueue = queue;
    }
    // With no queue, the fallback runs at once on the caller's thread instead of being dispatched.
    if (!targetQueue) {
        if (whenGone) whenGone();
        return;
    }
    // The provider stays alive until its delegate has been called.
    targetQueue->async([self = shared_from_this(), target, work = std::move(work), whenGone = std::move(whenGone)] {
        // The delegate is resolved when the block runs, not when it was queued, so one released in
        // between takes the fallback path.
        if (auto live = target.lock()) {
            work(*live);
        } else if (whenGone) {
            whenGone();
        }
    });
}

void SimProvider::perform(const std::shared_ptr<platform::CXAction>& action) {
    // The second function fails the action when no delegate is left to take it.
    deliver(
        [this, action](platform::CXProviderDelegate& d) {
            // The timeline check avoids building the name when nothing records.
            if (platform::services().timeline) recordEvent(performName(*action), callOf(*action));
            performOn(d, *this, action);
        },
        [action] { action->fail(); });
}

void SimProvider::didReset() {
    deliver(
        [this](platform::CXProviderDelegate& d) {
            // Resets and audio hand-overs have no fallback, so they are dropped when the delegate
            // is gone.
            recordEvent("providerDidReset");
            d.providerDidReset(*this);
        },
        {});
}

void SimProvider::didActivateAudioSession(std::shared_ptr<platform::AVAudioSession> session) {
    // The session is captured by shared pointer so it outlives the asynchronous block that
    // dereferences it.
    deliver(
        [this, session](platform::CXProviderDelegate& d) {
            recordEvent("didActivateAudioSession");
            d.didActivateAudioSession(*this, *session);
        },
        {});
}

void SimProvider::didDeactivateAudioSession(std::shared_ptr<platform::AVAudioSession> session) {
    deliver(
        [this, session](platform::CXProviderDelegate& d) {
            recordEvent("didDeactivateAudioSession");
            d.didDeactivateAudioSession(*this, *session);
        },
        {});
}

}  // namespace simulation
