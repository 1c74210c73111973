#include "simulation/sim_action_log.h"

namespace simulation {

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

const char* toString(ActionOutcome outcome) {
    switch (outcome) {
        case ActionOutcome::pending: return "pending";
        case ActionOutcome::fulfilled: return "fulfilled";
        case ActionOutcome::failed: return "failed";
    }
    return "unknown";
}

}  // namespace simulation
