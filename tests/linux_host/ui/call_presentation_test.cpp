/*
 * Tests presentCall, which turns a simulated call into what the call screen shows: status text,
 * whether a timer runs, whether mute and hold are lit, and which controls are offered. It also
 * tests formatCallDuration. CallStates drives a call into a given state through the fixture's
 * provider and controller, as the call service would. OfferedControls runs once for each StateCase
 * row. It checks the presentation against what the call system actually accepts for each
 * operation. The name and timer tests build a SimCall or a number of seconds directly and compare
 * the text produced.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "linux_host/ui/call_presentation.h"
#include "tests/simulation/sim_call_fixture.h"

namespace {

using linux_host::CallPresentation;
using linux_host::presentCall;
using platform::UUID;

// A call brought into some state through the provider and controller, as the
// call service would bring it there.
class CallStates : public test_support::SimCallFixture {
public:
    // capable is passed on to the fixture's reportIncoming. Only the "...WithoutCapabilities" rows
    // pass false.
    UUID ringing(bool capable = true) { return reportIncoming("Ada", capable); }
    UUID answered(bool capable = true) {
        const auto uuid = reportIncoming("Ada", capable);
        // request yields nothing when the action is accepted, so a truthy result fails the test.
        // The uuid is still returned either way.
        EXPECT_FALSE(request(std::make_shared<platform::CXAnswerCallAction>(uuid)));
        return uuid;
    }
    // held and muted both start from answered() with its default capable=true, then request one
    // more action on that call.
    UUID held() {
        const auto uuid = answered();
        EXPECT_FALSE(request(std::make_shared<platform::CXSetHeldCallAction>(uuid, true)));
        return uuid;
    }
    UUID muted() {
        const auto uuid = answered();
        EXPECT_FALSE(request(std::make_shared<platform::CXSetMutedCallAction>(uuid, true)));
        return uuid;
    }
    // An outgoing call whose app declared holding and keypad tones, moved on
    // to `reached` (dialing, connecting or connected).
    UUID outgoing(simulation::CallStatus reached) {
        const auto uuid = startCall("+4930901820");
        platform::CXCallUpdate capable;
        capable.supportsHolding = true;
        capable.supportsDTMF = true;
        // The update declares holding and keypad tones after the call starts, so every outgoing
        // row is capable.
        provider->reportCall(uuid, capable);
        const auto now = std::chrono::system_clock::now();
        // dialing sends neither report. connecting sends started-connecting. connected sends both,
        // in that order, with one timestamp.
        if (reached != simulation::CallStatus::dialing) provider->reportOutgoingCallStartedConnecting(uuid, now);
        if (reached == simulation::CallStatus::connected) provider->reportOutgoingCallConnected(uuid, now);
        // The queues run until idle so the reports reach the call system before the test reads its
        // state.
        queues->runUntilIdle();
        return uuid;
    }

};

// name identifies the row for PrintTo and the generated test name. prepare builds the state.
// status and timed are the expected status text and timer flag.
struct StateCase {
    const char* name;
    std::function<UUID(CallStates&)> prepare;
    const char* status;
    bool timed;
};

// Lets gtest print a failing parameter by its name; otherwise the struct, which holds a
// std::function, would be dumped as bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class OfferedControls : public CallStates, public ::testing::WithParamInterface<StateCase> {};

// The screen offers a control exactly when the call system would take the
// user's operation: a button that is shown but always refused, or a refusal
// hidden behind a greyed-out button, would both be faults.
TEST_P(OfferedControls, MatchWhatTheCallSystemAccepts) {
    const auto uuid = GetParam().prepare(*this);
    // auto deduces a value type, so this is a copy: a snapshot of the call taken before any probe
    // below.
    const auto call = *system->call(uuid);
    const CallPresentation shown = presentCall(call);

    EXPECT_EQ(shown.status, GetParam().status);
    EXPECT_EQ(shown.timed, GetParam().timed);
    EXPECT_EQ(shown.muteLit, call.muted);
    EXPECT_EQ(shown.holdLit, call.onHold);

    // Probes only: refused operations change nothing, and accepted ones wait
    // on the delegate's queue, which is never run here.
    EXPECT_EQ(shown.ringing, !system->answer(uuid));
    EXPECT_EQ(!shown.ringing, !system->setMuted(uuid, !call.muted));
    EXPECT_EQ(shown.holdOffered, !system->setHeld(uuid, !call.onHold));
    // Keypad tones must be accepted only on a call that is not ringing and offers the keypad.
    EXPECT_EQ(!shown.ringing && shown.keypadOffered, !system->playDTMF(uuid, "5"));
}

// The last argument names each instantiated test after its row's name. That is why the names are
// unique identifiers such as "outgoingConnected".
INSTANTIATE_TEST_SUITE_P(
    CallScreen, OfferedControls,
    ::testing::Values(
        StateCase{"ringing", [](CallStates& s) { return s.ringing(); }, "Ringing", false},
        StateCase{"ringingWithoutCapabilities", [](CallStates& s) { return s.ringing(false); }, "Ringing", false},
        StateCase{"answered", [](CallStates& s) { return s.answered(); }, "Connected", true},
        StateCase{"answeredWithoutCapabilities", [](CallStates& s) { return s.answered(false); }, "Connected", true},
        StateCase{"held", [](CallStates& s) { return s.held(); }, "On hold", true},
        StateCase{"muted", [](CallStates& s) { return s.muted(); }, "Connected", true},
        StateCase{"dialing", [](CallStates& s) { return s.outgoing(simulation::CallStatus::dialing); }, "Dialing", false},
        StateCase{"connecting", [](CallStates& s) { return s.outgoing(simulation::CallStatus::connecting); },
                  "Connecting", false},
        StateCase{"outgoingConnected", [](CallStates& s) { return s.outgoing(simulation::CallStatus::connected); },
                  "Connected", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    std::optional<std::string> callerName;
    std::optional<std::string> number;
    const char* title;
    const char* shownNumber;
};

// The title falls back from the caller name to the number, then to "Unknown", and an empty name
// counts as none. The number is shown separately only when it differs from the title, so "named by
// its number" shows "".
TEST(CallScreenNames, NameTheCallerOnceAndNeverLeaveTheTitleEmpty) {
    const NameCase cases[] = {
        {"name and number", "Ada Lovelace", "+15550100", "Ada Lovelace", "+15550100"},
        {"no name", std::nullopt, "+15550100", "+15550100", ""},
        {"empty name", "", "+15550100", "+15550100", ""},
        {"named by its number", "+15550100", "+15550100", "+15550100", ""},
        {"nothing known", "", std::nullopt, "Unknown", ""},
    };
    for (const auto& c : cases) {
        simulation::SimCall call;
        call.callerName = c.callerName;
        // A handle is set only when a number is given. The "nothing known" row therefore has
        // neither a name nor a handle.
        if (c.number) call.handle = platform::CXHandle{platform::CXHandleType::phoneNumber, *c.number};
        const auto shown = presentCall(call);
        EXPECT_EQ(shown.title, c.title) << c.name;
        EXPECT_EQ(shown.number, c.shownNumber) << c.name;
    }
}

// Minutes are unpadded and seconds take two digits. Hours appear from 3600 on, and the minutes are
// then padded. Example: 754 = 12·60 + 34 gives "12:34", and 3723 = 3600 + 2·60 + 3 gives
// "1:02:03".
TEST(CallScreenTimer, ShowsMinutesAndSecondsAndHoursOnlyWhenReached) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0:00"}, {7, "0:07"}, {59, "0:59"}, {60, "1:00"}, {754, "12:34"}, {3599, "59:59"}, {3723, "1:02:03"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(linux_host::formatCallDuration(seconds), text) << seconds;
}

}  // namespace
