/*
 * Drives the simulated call screen's user operations (answer, end, mute, hold and keypad tones)
 * against calls prepared in different states, and checks whether each one is offered or refused.
 * In the table-driven test, each case's prepare function builds the call and its operation acts as
 * the user would. The outcome is judged by the action-log entries and delegate events that appear
 * after the operation. An offered operation must add exactly one user-origin log entry for that
 * call and reach the delegate on the delegate's queue; a refused one must add nothing. Fixture
 * tests then follow a whole call through the screen, a failing delegate, a system reset and the
 * single-live-call lookup.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "tests/simulation/sim_call_fixture.h"

namespace test_support {
namespace {

using platform::UUID;
using simulation::ActionOrigin;
using simulation::CallStatus;
using simulation::ScreenRefusal;
using simulation::SimCallSystem;

// Declared ahead because ScreenCase's prepare takes a ScreenTable, while ScreenTable's parameter
// type needs ScreenCase to be complete.
class ScreenTable;

struct ScreenCase {
    const char* name;
    std::function<UUID(ScreenTable&)> prepare;  // gives the call to act on
    // The user operation under test; the test body reads its result as empty when the operation is
    // offered and as holding the refusal message otherwise.
    std::function<ScreenRefusal(SimCallSystem&, const UUID&)> operation;
    std::string refusal;  // empty when the screen offers it
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// The using declarations make these fixture members public here, so the free preparation functions
// and the table's lambdas, which only receive a ScreenTable&, can call them.
class ScreenTable : public SimCallFixture, public ::testing::WithParamInterface<ScreenCase> {
public:
    using SimCallFixture::answeredCall;
    using SimCallFixture::request;
    using SimCallFixture::reportIncoming;
    using SimCallFixture::startCall;
    using SimCallFixture::provider;
    using SimCallFixture::queues;
};

// Each factory returns a lambda that captures its arguments by value, so the cases stored in the
// table stay usable after the factory returns.
auto answer() { return [](SimCallSystem& s, const UUID& u) { return s.answer(u); }; }
auto end() { return [](SimCallSystem& s, const UUID& u) { return s.end(u); }; }
auto mute(bool on) { return [on](SimCallSystem& s, const UUID& u) { return s.setMuted(u, on); }; }
auto hold(bool on) { return [on](SimCallSystem& s, const UUID& u) { return s.setHeld(u, on); }; }
auto keypad(std::string digits) {
    return [digits](SimCallSystem& s, const UUID& u) { return s.playDTMF(u, digits); };
}

// The call is ended through a provider-side end request rather than through the screen, so a later
// refusal is about its ended status; EXPECT_FALSE checks that the request returned no error.
UUID ended(ScreenTable& t) {
    const auto uuid = t.answeredCall();
    EXPECT_FALSE(t.request(std::make_shared<platform::CXEndCallAction>(uuid)));
    return uuid;
}
UUID held(ScreenTable& t) {
    const auto uuid = t.answeredCall();
    EXPECT_FALSE(t.request(std::make_shared<platform::CXSetHeldCallAction>(uuid, true)));
    return uuid;
}
// The call is answered so that it is connected; the table's refusals for holding and keypad tones
// then come from how it was reported, not from its status.
UUID incapable(ScreenTable& t) {
    const auto uuid = t.reportIncoming("Ada", false);
    EXPECT_FALSE(t.request(std::make_shared<platform::CXAnswerCallAction>(uuid)));
    return uuid;
}
// A started call before the app declared anything about it.
UUID undeclared(ScreenTable& t) {
    const auto uuid = t.startCall();
    // The call is connected without any call update, so the table expects holding and keypad tones
    // to be refused as unsupported, as for a call reported without them.
    t.provider->reportOutgoingCallConnected(uuid, platform::Date{});
    return uuid;
}

const ScreenCase screenCases[] = {
    {"AnswerRinging", [](ScreenTable& t) { return t.reportIncoming(); }, answer(), ""},
    {"AnswerUnknown", [](ScreenTable&) { return UUID::random(); }, answer(), "No call with UUID"},
    {"AnswerConnected", [](ScreenTable& t) { return t.answeredCall(); }, answer(),
     "Only a ringing incoming call can be answered"},
    {"AnswerOutgoing", [](ScreenTable& t) { return t.startCall(); }, answer(),
     "Only a ringing incoming call can be answered"},
    {"DeclineRinging", [](ScreenTable& t) { return t.reportIncoming(); }, end(), ""},
    {"EndEnded", ended, end(), "The call has ended"},
    {"MuteConnected", [](ScreenTable& t) { return t.answeredCall(); }, mute(true), ""},
    {"MuteRinging", [](ScreenTable& t) { return t.reportIncoming(); }, mute(true), "The call has not been answered"},
    {"UnmuteUnmuted", [](ScreenTable& t) { return t.answeredCall(); }, mute(false), "The call is not muted"},
    {"MuteEnded", ended, mute(true), "The call has ended"},
    {"HoldConnected", [](ScreenTable& t) { return t.answeredCall(); }, hold(true), ""},
    {"HoldHeld", held, hold(true), "The call is already on hold"},
    {"ResumeHeld", held, hold(false), ""},
    {"ResumeConnected", [](ScreenTable& t) { return t.answeredCall(); }, hold(false), "The call is not on hold"},
    {"HoldDialing", [](ScreenTable& t) {
         // Holding support is declared but the call is never connected, so the refusal comes from
         // its dialing status rather than from its capabilities.
         const auto uuid = t.startCall();
         platform::CXCallUpdate update;
         update.supportsHolding = true;
         t.provider->reportCall(uuid, update);
         return uuid;
     }, hold(true), "Only a connected call can be put on hold"},
    {"HoldUnsupported", incapable, hold(true), "The call does not support holding"},
    {"HoldUndeclared", undeclared, hold(true), "The call does not support holding"},
    {"KeypadConnected", [](ScreenTable& t) { return t.answeredCall(); }, keypad("12#*"), ""},
    {"KeypadUnsupported", incapable, keypad("1"), "The call does not support keypad tones"},
    {"KeypadUndeclared", undeclared, keypad("1"), "The call does not support keypad tones"},
    {"KeypadRinging", [](ScreenTable& t) { return t.reportIncoming(); }, keypad("1"), "The call has not been answered"},
    {"KeypadLetters", [](ScreenTable& t) { return t.answeredCall(); }, keypad("1a"), "Keypad digits are 0-9, * and #"},
    {"KeypadNothing", [](ScreenTable& t) { return t.answeredCall(); }, keypad(""), "Keypad digits are 0-9, * and #"},
    {"KeypadEnded", ended, keypad("1"), "The call has ended"},
    {"EndWithoutTheApp", [](ScreenTable& t) {
         const auto uuid = t.reportIncoming();
         // Clearing the provider's delegate makes the screen refuse to end the call.
         t.provider->setDelegate({}, t.queues->mainQueue());
         return uuid;
     }, end(), "The call's app is not running"},
};

TEST_P(ScreenTable, OffersWhatThePhonesCallScreenOffers) {
    const ScreenCase& c = GetParam();
    const UUID uuid = c.prepare(*this);
    // Sizes are taken after prepare, so only what the operation itself causes is counted and
    // prepare's own requests and events are left out.
    const auto logBefore = system->actionLog().size();
    const auto eventsBefore = delegate->events().size();

    const ScreenRefusal refusal = c.operation(*system, uuid);
    // Delegate events arrive through queues, so they are visible only after the queues have
    // drained.
    queues->runUntilIdle();

    if (c.refusal.empty()) {
        // The streamed message is evaluated only when the expectation fails, that is, when a
        // refusal exists, so the dereference is reached only in that case.
        EXPECT_FALSE(refusal) << *refusal;
        ASSERT_EQ(system->actionLog().size(), logBefore + 1);
        EXPECT_EQ(system->actionLog().back().origin, ActionOrigin::user);
        EXPECT_EQ(system->actionLog().back().call, uuid);
        // The first event after the mark must be the one this operation caused, and it must have
        // been delivered on the delegate's own queue.
        ASSERT_GT(delegate->events().size(), eventsBefore);
        EXPECT_TRUE(delegate->events()[eventsBefore].onDelegateQueue);
    } else {
        ASSERT_TRUE(refusal);
        // This is a substring match, so the refusal may carry more text around the expected
        // phrase.
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        EXPECT_EQ(system->actionLog().size(), logBefore);
        EXPECT_EQ(delegate->events().size(), eventsBefore);
    }
}

// Each instantiated test is named after its case, for example
// Screen/ScreenTable.OffersWhatThePhonesCallScreenOffers/AnswerRinging.
INSTANTIATE_TEST_SUITE_P(Screen, ScreenTable, ::testing::ValuesIn(screenCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SimCallScreen = SimCallFixture;

TEST_F(SimCallScreen, UserActionsReachTheDelegateAndMoveTheCall) {
    const auto uuid = reportIncoming();
    EXPECT_FALSE(system->answer(uuid));
    queues->runUntilIdle();
    EXPECT_EQ(statusOf(uuid), CallStatus::connected);
    EXPECT_FALSE(system->setMuted(uuid, true));
    EXPECT_FALSE(system->setHeld(uuid, true));
    EXPECT_FALSE(system->playDTMF(uuid, "5"));
    queues->runUntilIdle();
    const auto call = system->call(uuid);
    EXPECT_TRUE(call->muted);
    EXPECT_EQ(call->status(), CallStatus::held);
    EXPECT_EQ(call->dtmfDigits, "5");
    EXPECT_FALSE(system->end(uuid));
    queues->runUntilIdle();
    EXPECT_EQ(statusOf(uuid), CallStatus::ended);
    // Answering brings an audio activation and ending brings a deactivation; mute, hold and keypad
    // arrive between them in the order they were made.
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"answer", "activate", "setMuted", "setHeld", "playDTMF",
                                                           "end", "deactivate"}));
}

TEST_F(SimCallScreen, UserActionTheDelegateFailsChangesNothing) {
    const auto uuid = reportIncoming();
    // With the delegate set to fail, the answer is still offered, so the screen returns no
    // refusal; the failure shows only in the action log, the unchanged ringing status and the
    // inactive audio.
    delegate->setPolicy(RecordingProviderDelegate::Policy::fail);
    EXPECT_FALSE(system->answer(uuid));
    queues->runUntilIdle();
    EXPECT_EQ(statusOf(uuid), CallStatus::ringing);
    EXPECT_EQ(system->actionLog().back().outcome, simulation::ActionOutcome::failed);
    EXPECT_FALSE(audio->systemActive());
}

TEST_F(SimCallScreen, ResetEndsEveryCallAndTellsEveryProvider) {
    // A second provider with its own delegate; its names list below shows that the reset reaches
    // it too.
    auto second = system->makeProvider(configuration());
    auto secondDelegate = std::make_shared<RecordingProviderDelegate>(queues->mainQueue());
    second->setDelegate(secondDelegate, queues->mainQueue());
    const auto first = answeredCall();
    const auto outgoing = startCall();  // performed by the newer provider
    ASSERT_TRUE(audio->systemActive());

    system->reset();
    queues->runUntilIdle();

    EXPECT_EQ(statusOf(first), CallStatus::ended);
    EXPECT_EQ(statusOf(outgoing), CallStatus::ended);
    EXPECT_FALSE(audio->systemActive());
    // The app that held the audio session hears it taken back, after the reset.
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"answer", "activate", "reset", "deactivate"}));
    EXPECT_EQ(secondDelegate->names(), (std::vector<std::string>{"start", "reset"}));
    // The deactivation comes last and, like the other delegate events, arrives on the delegate's
    // queue.
    EXPECT_TRUE(delegate->events().back().onDelegateQueue);
}

TEST_F(SimCallScreen, ResetWithoutAnActiveAudioSessionDeactivatesNothing) {
    // A call that is only ringing never activated audio, so the reset produces a reset event and
    // no deactivate.
    reportIncoming();
    system->reset();
    queues->runUntilIdle();
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"reset"}));
}

// onlyCall gives an error with no live calls, the UUID with one, and an error asking to name the
// call with two. Ending the first call leaves the second as the only one, so ended calls are not
// counted.
TEST_F(SimCallScreen, OnlyCallNeedsExactlyOneLiveCall) {
    EXPECT_EQ(system->onlyCall().error, "No call is in progress");
    const auto first = reportIncoming();
    EXPECT_EQ(system->onlyCall().uuid, first);
    const auto second = startCall();
    EXPECT_FALSE(system->onlyCall().uuid);
    EXPECT_EQ(system->onlyCall().error, "More than one call is in progress; name the call");
    EXPECT_FALSE(request(std::make_shared<platform::CXEndCallAction>(first)));
    EXPECT_EQ(system->onlyCall().uuid, second);
}

}  // namespace
}  // namespace test_support
