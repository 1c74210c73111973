/*
 * Names the action log's enums, and the concrete platform action types, as text for the timeline.
 */
#include "simulation/sim_action_log.h"

namespace simulation {

// Each enumerator has its own name; "unknown" is reached only by a value outside the enum, such as
// one cast from an integer.
const char* toString(ActionKind kind) {
    switch (kind) {
        case ActionKind::start: return "start";
        case ActionKind::answer: return "answer";
        case ActionKind::end: return "end";
        case ActionKind::setHeld: return "setHeld";
        case ActionKind::setMuted: return "setMuted";
        case ActionKind::playDTMF: return "playDTMF";
    }
    return "unknown";
}

// Tests the concrete type with dynamic_cast, one type after another. An action of none of these
// six types is named "CXAction".
const char* actionTypeName(const platform::CXAction& action) {
    using namespace platform;
    if (dynamic_cast<const CXStartCallAction*>(&action)) return "CXStartCallAction";
    if (dynamic_cast<const CXAnswerCallAction*>(&action)) return "CXAnswerCallAction";
    if (dynamic_cast<const CXEndCallAction*>(&action)) return "CXEndCallAction";
    if (dynamic_cast<const CXSetHeldCallAction*>(&action)) return "CXSetHeldCallAction";
    if (dynamic_cast<const CXSetMutedCallAction*>(&action)) return "CXSetMutedCallAction";
    if (dynamic_cast<const CXPlayDTMFCallAction*>(&action)) return "CXPlayDTMFCallAction";
    return "CXAction";
}

const char* toString(ActionOutcome outcome) {
    switch (outcome) {
        case ActionOutcome::pending: return "pending";
        case ActionOutcome::fulfilled: return "fulfilled";
        case ActionOutcome::failed: return "failed";
    }
    return "unknown";
}

}  // namespace simulation
