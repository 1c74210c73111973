/*
 * Turns one simulated call into the strings and flags the call screen shows, and formats elapsed
 * call time. presentCall reads the call's handle, caller name, status, progress, direction, mute
 * and hold flags and declared capabilities into a CallPresentation; formatCallDuration turns a
 * count of seconds into minutes and seconds, adding hours only when there are any.
 */
#include "linux_host/ui/call_presentation.h"

#include <cstdio>

namespace linux_host {
namespace {

using simulation::CallDirection;
using simulation::CallStatus;

const char* statusText(CallStatus status) {
    switch (status) {
        case CallStatus::ringing: return "Ringing";
        case CallStatus::dialing: return "Dialing";
        case CallStatus::connecting: return "Connecting";
        case CallStatus::connected: return "Connected";
        case CallStatus::held: return "On hold";
        case CallStatus::ended: return "Ended";
    }
    // Reached only for a value none of the cases names; the empty text then leaves the status
    // label hidden on the call screen.
    return "";
}

}  // namespace

CallPresentation presentCall(const simulation::SimCall& call) {
    CallPresentation shown;
    const std::string number = call.handle ? call.handle->value : std::string();
    const std::string name = call.callerName.value_or(std::string());
    shown.title = !name.empty() ? name : !number.empty() ? number : std::string("Unknown");
    // An outgoing call is named by its number; showing it twice says nothing.
    shown.number = number == shown.title ? std::string() : number;
    shown.status = statusText(call.status());
    // Answer and Decline need both: an outgoing call whose progress reads ringing keeps the
    // in-call controls.
    shown.ringing = call.direction == CallDirection::incoming && call.progress == CallStatus::ringing;
    shown.muteLit = call.muted;
    shown.holdLit = call.onHold;
    // Only a connected call can be put on hold; a held one can always be resumed.
    shown.holdOffered = call.supportsHolding == true && (call.onHold || call.progress == CallStatus::connected);
    shown.keypadOffered = call.supportsDTMF == true;
    shown.timed = call.progress == CallStatus::connected;
    shown.dialedDigits = call.dtmfDigits;
    return shown;
}

std::string formatCallDuration(std::int64_t seconds) {
    // A negative count shows as 0:00.
    if (seconds < 0) seconds = 0;
    const auto hours = seconds / 3600;
    // For 3723 seconds: hours 1, minutes 3723 / 60 = 62, 62 % 60 = 2, rest 3, giving 1:02:03.
    const auto minutes = seconds / 60 % 60;
    const auto rest = seconds % 60;
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(rest));
    } else {
        // Under an hour the minutes are not padded: 7 seconds gives 0:07 and 754 gives 12:34.
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
    }
    return text;
}

}  // namespace linux_host
