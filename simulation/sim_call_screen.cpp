// What the user can do on the phone's call screen, and what the screen does
// not offer. Part of SimCallSystem.
#include <string_view>
#include <utility>

#include "simulation/sim_call_system.h"
#include "simulation/sim_provider.h"

namespace simulation {
namespace {

// A ringing incoming call: the only state answer accepts, and the state in which muting and keypad
// tones are refused.
bool isUnansweredIncoming(const SimCall& call) {
    return call.direction == CallDirection::incoming && call.progress == CallStatus::ringing;
}

// Refuses an empty string; "12#" and "*0" pass, while "1a" fails on the letter.
bool areKeypadDigits(std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789*#") == std::string_view::npos;
}

// Every screen operation starts from this record, marked as coming from the user rather than from
// a controller's request; userAction adds the provider.
ActionRecord userRecord(ActionKind kind, const platform::UUID& uuid) {
    ActionRecord record;
    record.kind = kind;
    record.origin = ActionOrigin::user;
    record.call = uuid;
    return record;
}

}  // namespace

// Checks run in order under the lock, and the first that fails gives the refusal: unknown UUID,
// ended call, the operation's own test in offered, then an owning app with no delegate. Only when
// all pass is the record logged, and the action is dispatched after the lock is released.
ScreenRefusal SimCallSystem::userAction(const platform::UUID& uuid, ActionRecord record,
                                        const std::function<ScreenRefusal(const SimCall&)>& offered,
                                        std::shared_ptr<platform::CXAction> action) {
    Dispatch item;
    {
        platform::MutexLock lock(mutex);
        const SimCall* call = registry.find(uuid);
        if (!call) return "No call with UUID " + uuid.uuidString();
        if (!call->isLive()) return std::string("The call has ended");
        // offered sees the call under the same lock, so its state cannot change between this test
        // and the logging below.
        if (auto refusal = offered(*call)) return refusal;
        auto provider = providerLocked(call->provider);
        if (!provider || !provider->hasDelegate()) return std::string("The call's app is not running");
        record.provider = call->provider;
        item = {std::move(action), std::move(provider), appendToLogLocked(std::move(record))};
    }
    dispatch(item);
    // Nothing here means the action was handed over, not performed; the call changes only when the
    // delegate completes it.
    return std::nullopt;
}

ScreenRefusal SimCallSystem::answer(const platform::UUID& uuid) {
    return userAction(
        uuid, userRecord(ActionKind::answer, uuid),
        [](const SimCall& call) -> ScreenRefusal {
            if (!isUnansweredIncoming(call)) return "Only a ringing incoming call can be answered";
            return std::nullopt;
        },
        std::make_shared<platform::CXAnswerCallAction>(uuid));
}

ScreenRefusal SimCallSystem::end(const platform::UUID& uuid) {
    return userAction(
        uuid, userRecord(ActionKind::end, uuid), [](const SimCall&) -> ScreenRefusal { return std::nullopt; },
        std::make_shared<platform::CXEndCallAction>(uuid));
}

ScreenRefusal SimCallSystem::setMuted(const platform::UUID& uuid, bool muted) {
    ActionRecord record = userRecord(ActionKind::setMuted, uuid);
    record.value = muted;
    return userAction(
        uuid, std::move(record),
        [muted](const SimCall& call) -> ScreenRefusal {
            if (isUnansweredIncoming(call)) return "The call has not been answered";
            // Setting the mute state the call already has is refused, in either direction.
            if (call.muted == muted) return muted ? "The call is already muted" : "The call is not muted";
            return std::nullopt;
        },
        std::make_shared<platform::CXSetMutedCallAction>(uuid, muted));
}

ScreenRefusal SimCallSystem::setHeld(const platform::UUID& uuid, bool onHold) {
    ActionRecord record = userRecord(ActionKind::setHeld, uuid);
    record.value = onHold;
    return userAction(
        uuid, std::move(record),
        [onHold](const SimCall& call) -> ScreenRefusal {
            // Anything but true here, including a capability never declared, refuses holding in
            // both directions.
            if (call.supportsHolding != true) return "The call does not support holding";
            if (onHold && call.onHold) return "The call is already on hold";
            if (!onHold && !call.onHold) return "The call is not on hold";
            // Only putting a call on hold needs it to be connected; taking it off hold does not.
            if (onHold && call.progress != CallStatus::connected) return "Only a connected call can be put on hold";
            return std::nullopt;
        },
        std::make_shared<platform::CXSetHeldCallAction>(uuid, onHold));
}

ScreenRefusal SimCallSystem::playDTMF(const platform::UUID& uuid, const std::string& digits) {
    ActionRecord record = userRecord(ActionKind::playDTMF, uuid);
    record.digits = digits;
    return userAction(
        uuid, std::move(record),
        [&digits](const SimCall& call) -> ScreenRefusal {
            if (isUnansweredIncoming(call)) return "The call has not been answered";
            if (call.supportsDTMF != true) return "The call does not support keypad tones";
            if (!areKeypadDigits(digits)) return "Keypad digits are 0-9, * and #";
            return std::nullopt;
        },
        std::make_shared<platform::CXPlayDTMFCallAction>(uuid, digits, platform::CXPlayDTMFCallActionType::singleTone));
}

void SimCallSystem::reset() {
    {
        platform::MutexLock lock(mutex);
        // Each live call is ended here without an endedReason and stays in the registry.
        for (SimCall& call : registry.all()) {
            if (call.isLive()) call.progress = CallStatus::ended;
        }
        // Dropping pending starts means a start fulfilled after the reset adds no call (see
        // applyLocked).
        pendingStarts.clear();
        // Posted with the lock held: every delegate hears of the reset before
        // the app that held the audio session hears it taken back.
        for (const auto& [ordinal, weak] : providerByOrdinal) {
            if (auto provider = weak.lock()) provider->didReset();
        }
        // The audio session is taken back from the provider it was last handed to, as recorded in
        // audioProvider.
        handOverLocked(deactivateIfIdleLocked(audioProvider));
    }
    notifyObserver();
}

// Walks the live calls and stops at the second; ended calls are skipped, so one live call beside
// any number of ended ones is still named.
OnlyCall SimCallSystem::onlyCall() const {
    platform::MutexLock lock(mutex);
    OnlyCall only;
    for (const SimCall& call : registry.all()) {
        if (!call.isLive()) continue;
        if (only.uuid) return {std::nullopt, "More than one call is in progress; name the call"};
        only.uuid = call.uuid;
    }
    if (!only.uuid) only.error = "No call is in progress";
    return only;
}

}  // namespace simulation
