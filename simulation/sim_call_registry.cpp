/*
 * Holds the simulated calls in a vector, in arrival order. find searches it linearly by UUID. add
 * trims it once it reaches keptHistory, and the count methods scan it for live calls. merge folds
 * a call update into a call's properties. Pointers and references returned by find and add point
 * into the vector, so a later add may move what they refer to.
 */
#include "simulation/sim_call_registry.h"

#include <algorithm>

#include "simulation/sim_action_log.h"

namespace simulation {

const char* toString(CallDirection direction) {
    return direction == CallDirection::incoming ? "incoming" : "outgoing";
}

const char* toString(CallStatus status) {
    switch (status) {
        case CallStatus::ringing: return "ringing";
        case CallStatus::dialing: return "dialing";
        case CallStatus::connecting: return "connecting";
        case CallStatus::connected: return "connected";
        case CallStatus::held: return "held";
        case CallStatus::ended: return "ended";
    }
    return "unknown";
}

// Each property is copied only when the update's member tests true; earlier values otherwise stay.
// The update itself is appended whole in either case.
void SimCall::merge(const platform::CXCallUpdate& update) {
    if (update.remoteHandle) handle = update.remoteHandle;
    if (update.localizedCallerName) callerName = update.localizedCallerName;
    if (update.hasVideo) hasVideo = update.hasVideo;
    if (update.supportsHolding) supportsHolding = update.supportsHolding;
    if (update.supportsDTMF) supportsDTMF = update.supportsDTMF;
    if (update.supportsGrouping) supportsGrouping = update.supportsGrouping;
    if (update.supportsUngrouping) supportsUngrouping = update.supportsUngrouping;
    updates.push_back(update);
}

SimCall* SimCallRegistry::find(const platform::UUID& uuid) {
    auto it = std::find_if(calls.begin(), calls.end(), [&](const SimCall& call) { return call.uuid == uuid; });
    return it == calls.end() ? nullptr : &*it;
}

const SimCall* SimCallRegistry::find(const platform::UUID& uuid) const {
    // Shares the search of the non-const overload; that search modifies nothing, so casting away
    // const changes no state.
    return const_cast<SimCallRegistry*>(this)->find(uuid);
}

SimCall& SimCallRegistry::add(SimCall call) {
    // At keptHistory calls, the first ended call in arrival order is removed. Example: with 100
    // calls and the third ended, the third is erased and the new call appended, keeping 100. When
    // every call is live, nothing is removed and the registry grows past keptHistory.
    if (calls.size() >= keptHistory) {
        const auto ended = std::find_if(calls.begin(), calls.end(), [](const SimCall& c) { return !c.isLive(); });
        if (ended != calls.end()) calls.erase(ended);
    }
    calls.push_back(std::move(call));
    return calls.back();
}

std::size_t SimCallRegistry::liveCount() const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const SimCall& c) { return c.isLive(); }));
}

// Counts only live calls whose owner has the given provider ordinal.
std::size_t SimCallRegistry::liveCountOf(int provider) const {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const SimCall& c) { return c.isLive() && c.provider == provider; }));
}

}  // namespace simulation
