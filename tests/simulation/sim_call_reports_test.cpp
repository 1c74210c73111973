/*
 * Tests what providers report to the simulated call system: new incoming calls, call updates,
 * outgoing progress and remote ends. It also covers the system's change observer and its state
 * snapshot. reportAndRun reports a call the way the fixture does, but it also keeps how many times
 * and on which queue the completion ran. This lets refusals be checked as closely as acceptances.
 * The tests expect ownership to be enforced, so reports for a call from a provider other than its
 * own are ignored.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "tests/simulation/sim_call_fixture.h"

namespace test_support {
namespace {

using platform::UUID;
using simulation::CallStatus;

// calls counts completion runs; onReportQueue says whether the completion ran on the system's
// report queue.
struct IncomingAnswer {
    int calls = 0;
    bool onReportQueue = false;
    std::optional<platform::Error> error;
};

class SimCallReports : public SimCallFixture {
protected:
    IncomingAnswer reportAndRun(const UUID& uuid) {
        IncomingAnswer answer;
        // The update sets only the caller name, which the call is expected to copy and keep.
        platform::CXCallUpdate update;
        update.localizedCallerName = "Grace";
        provider->reportNewIncomingCall(uuid, update, [&](std::optional<platform::Error> error) {
            ++answer.calls;
            answer.onReportQueue = system->reportQueue()->isCurrent();
            answer.error = std::move(error);
        });
        queues->runUntilIdle();
        return answer;
    }
};

TEST_F(SimCallReports, NewIncomingCallRingsAndKeepsItsUpdate) {
    const auto uuid = UUID::random();
    const auto answer = reportAndRun(uuid);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.onReportQueue);
    EXPECT_FALSE(answer.error);
    const auto call = system->call(uuid);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->direction, simulation::CallDirection::incoming);
    EXPECT_EQ(call->status(), CallStatus::ringing);
    EXPECT_EQ(call->callerName, "Grace");
    ASSERT_EQ(call->updates.size(), 1u);
    EXPECT_EQ(call->updates[0].localizedCallerName, "Grace");
}

TEST_F(SimCallReports, NewIncomingCallIsRefusedForAKnownUUIDOrAFault) {
    const auto known = reportIncoming();
    // Reporting a UUID that is already known is refused with code 2 and the generic description
    // built from that code, still on the report queue.
    auto answer = reportAndRun(known);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, "CXErrorDomainIncomingCall");
    EXPECT_EQ(answer.error->code, 2);
    EXPECT_EQ(answer.error->localizedDescription,
              "The operation couldn\u2019t be completed. (CXErrorDomainIncomingCall error 2.)");
    EXPECT_TRUE(answer.onReportQueue);

    // The armed fault replaces the generic description with the given text and records no call for
    // the UUID.
    system->failNextIncomingReport("Do not disturb");
    const auto refused = UUID::random();
    answer = reportAndRun(refused);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, "CXErrorDomainIncomingCall");
    EXPECT_EQ(answer.error->localizedDescription, "Do not disturb");
    EXPECT_FALSE(system->call(refused));

    // The fault was for one report only.
    EXPECT_FALSE(reportAndRun(refused).error);
    // The two calls are the one first reported and the one that succeeded on retry.
    EXPECT_EQ(system->state().calls.size(), 2u);
}

TEST_F(SimCallReports, UpdatesMergeSetPropertiesAndKeepHistory) {
    const auto uuid = startCall("+15550123");
    platform::CXCallUpdate first;
    first.localizedCallerName = "+15550123";
    first.supportsHolding = true;
    first.supportsDTMF = false;
    // The second update sets only supportsDTMF, so the caller name and supportsHolding from the
    // first one stay. hasVideo, which neither update sets, stays false, and both updates are kept
    // in order.
    provider->reportCall(uuid, first);
    platform::CXCallUpdate second;
    second.supportsDTMF = true;
    provider->reportCall(uuid, second);

    const auto call = system->call(uuid);
    EXPECT_EQ(call->callerName, "+15550123");
    EXPECT_EQ(call->supportsHolding, true);
    EXPECT_EQ(call->supportsDTMF, true);
    EXPECT_FALSE(call->hasVideo);
    EXPECT_EQ(call->updates, (std::vector<platform::CXCallUpdate>{first, second}));
}

TEST_F(SimCallReports, OutgoingProgressOnlyMovesForward) {
    const auto uuid = startCall();
    provider->reportOutgoingCallStartedConnecting(uuid, platform::Date{});
    EXPECT_EQ(statusOf(uuid), CallStatus::connecting);
    provider->reportOutgoingCallConnected(uuid, platform::Date{});
    EXPECT_EQ(statusOf(uuid), CallStatus::connected);
    // A connecting report after connected is ignored, because status only moves forward.
    provider->reportOutgoingCallStartedConnecting(uuid, platform::Date{});
    EXPECT_EQ(statusOf(uuid), CallStatus::connected);
}

TEST_F(SimCallReports, OutgoingProgressDoesNotApplyToIncomingCalls) {
    const auto uuid = reportIncoming();
    // An incoming call ignores outgoing progress and stays ringing.
    provider->reportOutgoingCallConnected(uuid, platform::Date{});
    EXPECT_EQ(statusOf(uuid), CallStatus::ringing);
}

TEST_F(SimCallReports, AProviderCannotReportAnotherProvidersCall) {
    const auto uuid = reportIncoming("Ada");
    auto other = system->makeProvider(configuration());
    platform::CXCallUpdate update;
    update.localizedCallerName = "Mallory";
    // other is a second provider that does not own the call, so both its update and its end are
    // ignored.
    other->reportCall(uuid, update);
    other->reportCallEnded(uuid, platform::Date{}, platform::CXCallEndedReason::failed);
    EXPECT_EQ(system->call(uuid)->callerName, "Ada");
    EXPECT_EQ(statusOf(uuid), CallStatus::ringing);
}

TEST_F(SimCallReports, ObserverHearsOfEveryChange) {
    std::atomic<int> changes{0};
    // The observer only counts notifications; each expectation below reads the total after one
    // step.
    system->setObserver([&] { ++changes; });
    const auto uuid = reportIncoming();
    EXPECT_EQ(changes, 1);
    provider->reportCall(uuid, incomingUpdate("Ada"));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(request(std::make_shared<platform::CXAnswerCallAction>(uuid)));
    EXPECT_EQ(changes, 3);  // the answer, which also hands over the audio
    audio->setCategory(platform::AVAudioSessionCategoryPlayAndRecord, platform::AVAudioSessionModeVoiceChat, 32);
    EXPECT_EQ(changes, 4);
    // A report for an unknown UUID changes nothing and sends no notification.
    provider->reportCall(UUID::random(), incomingUpdate("Nobody"));
    EXPECT_EQ(changes, 4);
}

TEST_F(SimCallReports, StateShowsCallsAndAudio) {
    const auto uuid = answeredCall();
    const auto state = system->state();
    ASSERT_EQ(state.calls.size(), 1u);
    EXPECT_EQ(state.calls[0].uuid, uuid);
    EXPECT_EQ(state.calls[0].status(), CallStatus::connected);
    // After an answer the system holds the audio while the app's own session is still inactive,
    // and its category is still the default because nothing set it.
    EXPECT_TRUE(state.audio.systemActive);
    EXPECT_FALSE(state.audio.active);
    EXPECT_EQ(state.audio.category, platform::AVAudioSessionCategorySoloAmbient);
}

}  // namespace
}  // namespace test_support
