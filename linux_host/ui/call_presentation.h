#pragma once

#include <cstdint>
#include <string>

#include "simulation/sim_call_registry.h"

namespace linux_host {

// What the call screen shows for one live call and which of its controls it
// offers. Kept apart from the widgets so that the rules can be checked
// without a display.
struct CallPresentation {
    std::string title;   // the caller's name, else the number, else "Unknown"
    std::string number;  // empty when the title already shows it
    std::string status;  // "Ringing", "Dialing", "Connecting", "Connected", "On hold"
    bool ringing = false;       // Answer and Decline instead of the in-call controls
    bool muteLit = false;
    bool holdLit = false;
    bool holdOffered = false;   // the app declared holding and the call can be held or resumed
    bool keypadOffered = false; // the app declared keypad tones
    bool timed = false;         // connected at some point: the call timer runs
    std::string dialedDigits;   // every keypad digit played so far
};

CallPresentation presentCall(const simulation::SimCall& call);

// "0:07", "12:34", "1:02:03".
std::string formatCallDuration(std::int64_t seconds);

}  // namespace linux_host
