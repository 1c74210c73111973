#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/call_kit_types.h"
#include "platform/uuid.h"

namespace simulation {

enum class CallDirection { incoming, outgoing };

// How far a call has got; being on hold is kept apart (`SimCall::onHold`) so
// that resuming returns the call to where it was.
enum class CallStatus { ringing, dialing, connecting, connected, held, ended };

const char* toString(CallDirection direction);
const char* toString(CallStatus status);

// One call as the phone's call service knows it.
struct SimCall {
    platform::UUID uuid;
    CallDirection direction = CallDirection::incoming;
    CallStatus progress = CallStatus::ringing;  // never `held`
    bool onHold = false;
    bool muted = false;
    std::optional<platform::CXHandle> handle;
    std::optional<std::string> callerName;
    // What the updates reported so far declared; unset means never declared.
    std::optional<bool> hasVideo;
    std::optional<bool> supportsHolding;
    std::optional<bool> supportsDTMF;
    std::optional<bool> supportsGrouping;
    std::optional<bool> supportsUngrouping;
    std::string dtmfDigits;  // every digit played, in order
    std::optional<platform::CXCallEndedReason> endedReason;
    std::vector<platform::CXCallUpdate> updates;  // every update reported, in order
    int provider = 0;  // ordinal of the provider that owns the call

    CallStatus status() const {
        if (progress == CallStatus::ended) return CallStatus::ended;
        return onHold ? CallStatus::held : progress;
    }
    bool isLive() const { return progress != CallStatus::ended; }

    // Takes over every property the update sets and keeps the update.
    void merge(const platform::CXCallUpdate& update);
};

// The calls in the order the system learnt of them. Not thread-safe: its owner
// guards it.
class SimCallRegistry {
public:
    SimCall* find(const platform::UUID& uuid);
    const SimCall* find(const platform::UUID& uuid) const;
    SimCall& add(SimCall call);
    std::size_t liveCount() const;
    std::size_t liveCountOf(int provider) const;
    const std::vector<SimCall>& all() const { return calls; }
    std::vector<SimCall>& all() { return calls; }

private:
    std::vector<SimCall> calls;
};

}  // namespace simulation
