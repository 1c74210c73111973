/*
 * Tests how the simulated call controller accepts or refuses transactions, which provider performs
 * each action and on which queue, and what fulfilled, failed and pending actions do to calls. It
 * also covers how the action, call and audio histories stay bounded, and when the system activates
 * and deactivates audio through the delegate. A table of RequestCase values drives the
 * accept-or-refuse check. Each case prepares the system through the fixture's helpers and returns
 * a transaction, and the shared test requests it and compares the error domain, code and
 * description. The other tests use the fixture directly and read the delegate's event log, the
 * system's action log and the audio session's state.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "simulation/sim_errors.h"
#include "simulation/sim_provider.h"
#include "tests/simulation/sim_call_fixture.h"

namespace test_support {
namespace {

using platform::CXAnswerCallAction;
using platform::CXEndCallAction;
using platform::CXHandle;
using platform::CXHandleType;
using platform::CXSetHeldCallAction;
using platform::CXSetMutedCallAction;
using platform::CXStartCallAction;
using platform::CXTransaction;
using platform::UUID;
using simulation::ActionOutcome;
using simulation::CallStatus;

// --- Acceptance and refusal --------------------------------------------------

class RequestTable;

// name labels the generated test and its printed parameter; prepare gets the running fixture so it
// can report and request before the transaction under test.
struct RequestCase {
    const char* name;
    // Prepares the system and gives the transaction to request.
    std::function<CXTransaction(RequestTable&)> prepare;
    std::optional<long> code;          // expected refusal code, none for acceptance
    std::string description = {};      // expected description, when not the generic one
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// The cases prepare the system through the fixture's helpers.
class RequestTable : public SimCallFixture, public ::testing::WithParamInterface<RequestCase> {
public:
    using SimCallFixture::answeredCall;
    using SimCallFixture::audio;
    using SimCallFixture::provider;
    using SimCallFixture::reportIncoming;
    using SimCallFixture::request;
    using SimCallFixture::startCall;
    using SimCallFixture::system;
};

// endOf and startOf wrap a single action in a transaction; startOf always dials the same number.
CXTransaction endOf(const UUID& uuid) { return CXTransaction(std::make_shared<CXEndCallAction>(uuid)); }
CXTransaction startOf(const UUID& uuid) {
    return CXTransaction(std::make_shared<CXStartCallAction>(uuid, CXHandle{CXHandleType::phoneNumber, "+15550123"}));
}

// By case, the expected codes are: 1 when no delegate can perform the action, 2 for an empty
// transaction, 3 for an unknown or ended call, 4 for a UUID already used even by an ended call, 5
// for answering a call that is outgoing or already answered, 6 beyond the call-group limit, and 0
// with custom text for an injected fault.
const RequestCase requestCases[] = {
    {"StartOfNewCall", [](RequestTable&) { return startOf(UUID::random()); }, std::nullopt},
    {"EndOfLiveCall", [](RequestTable& t) { return endOf(t.reportIncoming()); },
     std::nullopt},
    {"EndOfUnknownCall", [](RequestTable&) { return endOf(UUID::random()); }, 3},
    {"EndOfEndedCall",
     [](RequestTable& t) {
         const auto uuid = t.reportIncoming();
         // Ends the ringing call first, so its UUID is known but the call has ended.
         EXPECT_FALSE(t.request(std::make_shared<CXEndCallAction>(uuid)));
         return endOf(uuid);
     },
     3},
    {"StartOfKnownUUID", [](RequestTable& t) { return startOf(t.reportIncoming()); }, 4},
    {"StartOfEndedCallsUUID",
     [](RequestTable& t) {
         const auto uuid = t.startCall();
         // The ended outgoing call's UUID still counts as taken, so a new start with it is refused
         // with code 4.
         EXPECT_FALSE(t.request(std::make_shared<CXEndCallAction>(uuid)));
         return startOf(uuid);
     },
     4},
    {"AnswerOfOutgoingCall",
     [](RequestTable& t) {
         return CXTransaction(std::make_shared<CXAnswerCallAction>(t.startCall()));
     },
     5},
    {"AnswerOfAnsweredCall",
     [](RequestTable& t) {
         return CXTransaction(std::make_shared<CXAnswerCallAction>(t.answeredCall()));
     },
     5},
    {"EmptyTransaction",
     [](RequestTable&) { return CXTransaction(std::vector<std::shared_ptr<platform::CXAction>>{}); }, 2},
    {"StartBeyondMaximumCallGroups",
     [](RequestTable& t) {
         t.startCall();
         // With one call per group in the fixture's configuration, the outgoing and incoming calls
         // fill two groups, so a third start exceeds the limit.
         t.reportIncoming();  // the platform's default allows two groups
         return startOf(UUID::random());
     },
     6},
    {"StartWithoutAnyDelegate",
     [](RequestTable& t) {
         // An empty delegate and a null queue leave no provider able to perform the start, which
         // is refused with code 1.
         t.provider->setDelegate({}, nullptr);
         return startOf(UUID::random());
     },
     1},
    {"InjectedFault",
     [](RequestTable& t) {
         t.system->failNextRequest("Call service unavailable");
         return startOf(UUID::random());
     },
     0, "Call service unavailable"},
};

TEST_P(RequestTable, AcceptsOrRefusesAsTheCallServiceDoes) {
    const RequestCase& c = GetParam();
    // prepare runs before the counts are taken, so its own requests and events are not counted as
    // effects of the transaction under test.
    const CXTransaction transaction = c.prepare(*this);
    const auto performedBefore = delegate->events().size();
    const auto logBefore = system->actionLog().size();
    const auto callsBefore = system->state().calls;

    const auto error = requestTransaction(transaction);

    // An accepted transaction adds exactly one action record, and it is fulfilled because the
    // fixture's delegate fulfills by default.
    if (!c.code) {
        EXPECT_FALSE(error) << error->localizedDescription;
        ASSERT_EQ(system->actionLog().size(), logBefore + 1);
        EXPECT_EQ(system->actionLog().back().outcome, ActionOutcome::fulfilled);
        return;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "CXErrorDomainRequestTransaction");
    EXPECT_EQ(error->code, *c.code);
    // The generic text is built from the code; code 3, for example, gives "The operation couldn’t
    // be completed. (CXErrorDomainRequestTransaction error 3.)".
    const std::string generic = "The operation couldn\u2019t be completed. (CXErrorDomainRequestTransaction error " +
                                std::to_string(*c.code) + ".)";
    EXPECT_EQ(error->localizedDescription, c.description.empty() ? generic : c.description);
    // A refused transaction reaches no delegate and changes nothing.
    EXPECT_EQ(delegate->events().size(), performedBefore);
    EXPECT_EQ(system->actionLog().size(), logBefore);
    EXPECT_EQ(system->state().calls.size(), callsBefore.size());
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestTable, ::testing::ValuesIn(requestCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SimCallRequests = SimCallFixture;

TEST_F(SimCallRequests, FaultIsOneShot) {
    // The first request uses up the armed fault, so the second end goes through.
    system->failNextRequest("busy");
    EXPECT_TRUE(request(std::make_shared<CXEndCallAction>(reportIncoming())));
    EXPECT_FALSE(request(std::make_shared<CXEndCallAction>(reportIncoming())));
}

// --- Who performs, and on which queue ------------------------------------------

TEST_F(SimCallRequests, AcceptedActionRunsOnTheDelegateQueueBeforeTheAudioHandOver) {
    const auto uuid = startCall();
    const auto events = delegate->events();
    // The audio is activated only after the start was performed, and both callbacks ran on the
    // main queue the delegate was given.
    ASSERT_EQ(delegate->names(), (std::vector<std::string>{"start", "activate"}));
    EXPECT_EQ(events[0].call, uuid);
    EXPECT_TRUE(events[0].onDelegateQueue);
    EXPECT_TRUE(events[1].onDelegateQueue);
    // The session handed to the delegate is the fixture's simulated audio session itself.
    EXPECT_EQ(events[1].session, audio.get());
}

TEST_F(SimCallRequests, StartGoesToTheNewestProviderWithADelegateAndLaterActionsToTheOwner) {
    auto newer = system->makeProvider(configuration());
    auto newest = system->makeProvider(configuration());  // never given a delegate
    auto newerDelegate = std::make_shared<RecordingProviderDelegate>(queues->mainQueue());
    newer->setDelegate(newerDelegate, queues->mainQueue());

    // The start goes to newer, because newest has no delegate and newer was made after the
    // fixture's provider.
    const auto outgoing = startCall();
    EXPECT_EQ(newerDelegate->names(), (std::vector<std::string>{"start", "activate"}));
    // The call records the provider that performed its start by that provider's ordinal.
    EXPECT_EQ(system->call(outgoing)->provider, std::static_pointer_cast<simulation::SimProvider>(newer)->ordinal());

    // A call the first provider reported stays with it.
    const auto incoming = reportIncoming();
    // The mute goes to the fixture's provider, which reported the incoming call, even though newer
    // is more recent.
    EXPECT_FALSE(request(std::make_shared<CXSetMutedCallAction>(incoming, true)));
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"setMuted"}));
    // newer's log still holds only its start and activate.
    EXPECT_EQ(newerDelegate->names().size(), 2u);
}

TEST_F(SimCallRequests, ActionForACallWhoseProviderIsGoneIsRefused) {
    const auto uuid = reportIncoming();
    // Releasing the fixture's provider leaves the reported call with no provider to perform its
    // actions, so the end is refused with code 1.
    provider.reset();
    const auto error = request(std::make_shared<CXEndCallAction>(uuid));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 1);
}

TEST_F(SimCallRequests, ActionWhoseDelegateWentAwayBeforeItRanIsFailed) {
    const auto uuid = reportIncoming();
    // The request has an empty completion; the delegate is dropped before the queues run, so the
    // end has not been performed yet.
    controller->request(CXTransaction(std::make_shared<CXEndCallAction>(uuid)), {});
    delegate.reset();
    queues->runUntilIdle();
    // The action is recorded as failed and the call is untouched, still ringing.
    EXPECT_EQ(system->actionLog().back().outcome, ActionOutcome::failed);
    EXPECT_EQ(statusOf(uuid), CallStatus::ringing);
}

// --- Effects on the calls --------------------------------------------------------

TEST_F(SimCallRequests, FulfilledStartMakesADialingOutgoingCallWithoutCallerName) {
    const auto uuid = startCall("+15550123");
    const auto call = system->call(uuid);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->direction, simulation::CallDirection::outgoing);
    EXPECT_EQ(call->status(), CallStatus::dialing);
    EXPECT_EQ(call->handle, (CXHandle{CXHandleType::phoneNumber, "+15550123"}));
    // A start carries only a handle, so an outgoing call has no caller name until an update
    // reports one.
    EXPECT_FALSE(call->callerName);
}

TEST_F(SimCallRequests, FulfilledActionsMoveTheCall) {
    const auto uuid = answeredCall();
    EXPECT_EQ(statusOf(uuid), CallStatus::connected);

    EXPECT_FALSE(request(std::make_shared<CXSetMutedCallAction>(uuid, true)));
    EXPECT_TRUE(system->call(uuid)->muted);
    EXPECT_FALSE(request(std::make_shared<CXSetHeldCallAction>(uuid, true)));
    // Holding moves the call to held, and releasing the hold moves it back to connected.
    EXPECT_EQ(statusOf(uuid), CallStatus::held);
    EXPECT_FALSE(request(std::make_shared<CXSetHeldCallAction>(uuid, false)));
    EXPECT_EQ(statusOf(uuid), CallStatus::connected);
    EXPECT_FALSE(request(std::make_shared<platform::CXPlayDTMFCallAction>(
        uuid, "12#", platform::CXPlayDTMFCallActionType::singleTone)));
    // The DTMF digits are stored exactly as they were requested.
    EXPECT_EQ(system->call(uuid)->dtmfDigits, "12#");
    EXPECT_FALSE(request(std::make_shared<CXEndCallAction>(uuid)));
    EXPECT_EQ(statusOf(uuid), CallStatus::ended);
}

TEST_F(SimCallRequests, FailedActionsChangeNothing) {
    const auto incoming = reportIncoming();
    // From here on the delegate fails every action it is asked to perform, yet each request is
    // still accepted, so every completion gets no error.
    delegate->setPolicy(RecordingProviderDelegate::Policy::fail);
    const auto outgoing = UUID::random();

    EXPECT_FALSE(request(std::make_shared<CXStartCallAction>(outgoing, CXHandle{CXHandleType::phoneNumber, "1"})));
    EXPECT_FALSE(request(std::make_shared<CXAnswerCallAction>(incoming)));
    EXPECT_FALSE(request(std::make_shared<CXEndCallAction>(incoming)));

    EXPECT_FALSE(system->call(outgoing));
    EXPECT_EQ(statusOf(incoming), CallStatus::ringing);
    // No start or answer was fulfilled, so the system never activated audio.
    EXPECT_FALSE(audio->systemActive());
    for (const auto& record : system->actionLog()) EXPECT_EQ(record.outcome, ActionOutcome::failed);
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"start", "answer", "end"}));

    // The refused start left no claim on its UUID.
    delegate->setPolicy(RecordingProviderDelegate::Policy::fulfill);
    // The same UUID can be started again, which shows the failed start left nothing behind.
    EXPECT_FALSE(request(std::make_shared<CXStartCallAction>(outgoing, CXHandle{CXHandleType::phoneNumber, "1"})));
}

TEST_F(SimCallRequests, ActionLogRecordsWhatWasAskedAndHowItEnded) {
    delegate->setPolicy(RecordingProviderDelegate::Policy::keep);
    const auto uuid = reportIncoming();
    // Under keep, the mute stays pending; it is logged when requested, with its value true and its
    // origin as a request.
    controller->request(CXTransaction(std::make_shared<CXSetMutedCallAction>(uuid, true)), {});
    queues->runUntilIdle();
    ASSERT_EQ(system->actionLog().size(), 1u);
    EXPECT_EQ(system->actionLog()[0].outcome, ActionOutcome::pending);
    EXPECT_EQ(system->actionLog()[0].value, true);
    EXPECT_EQ(system->actionLog()[0].origin, simulation::ActionOrigin::request);

    // Fulfilling the kept action later updates the same log entry and only then mutes the call.
    delegate->kept().at(0)->fulfill();
    EXPECT_EQ(system->actionLog()[0].outcome, ActionOutcome::fulfilled);
    EXPECT_TRUE(system->call(uuid)->muted);
}

// A long run keeps the latest history only, never an action still waiting.
TEST_F(SimCallRequests, HistoryStaysBoundedOverManyCalls) {
    // The mute left pending here stays at the front of the log, so trimming cannot remove it.
    delegate->setPolicy(RecordingProviderDelegate::Policy::keep);
    const auto held = reportIncoming();
    controller->request(CXTransaction(std::make_shared<CXSetMutedCallAction>(held, true)), {});
    queues->runUntilIdle();
    delegate->setPolicy(RecordingProviderDelegate::Policy::fulfill);
    // Each round reports a call and ends it, adding keptHistory + 200 fulfilled records and calls
    // in total.
    for (std::size_t i = 0; i < simulation::keptHistory + 200; ++i) {
        EXPECT_FALSE(request(std::make_shared<CXEndCallAction>(reportIncoming())));
    }
    const auto log = system->actionLog();
    // The pending mute holds the front; everything after it is kept to the limit.
    EXPECT_LE(log.size(), simulation::keptHistory + 201);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().outcome, ActionOutcome::pending);
    // Even though keptHistory + 201 calls were reported, at most keptHistory call records are
    // kept.
    EXPECT_LE(system->state().calls.size(), simulation::keptHistory);
    EXPECT_TRUE(system->call(held));  // the live call is kept
    // The waiting action still applies once done, and the front can then go.
    delegate->kept().at(0)->fulfill();
    EXPECT_TRUE(system->call(held)->muted);
    // One more request after the mute settled lets the trim drop the old front, bringing the log
    // within the limit.
    EXPECT_FALSE(request(std::make_shared<CXEndCallAction>(reportIncoming())));
    EXPECT_LE(system->actionLog().size(), simulation::keptHistory);
    // Writes keptHistory + 5 audio calls, activating on even i, and only the newest keptHistory of
    // them are expected to remain.
    for (std::size_t i = 0; i < simulation::keptHistory + 5; ++i) audio->setActive(i % 2 == 0, 0);
    const auto calls = audio->calls();
    ASSERT_EQ(calls.size(), simulation::keptHistory);
    EXPECT_EQ(calls.back().step, simulation::AudioStep::activate);  // the last of them, kept
}

TEST_F(SimCallRequests, EndRequestedBeforeTheStartWasPerformedLeavesNoCall) {
    delegate->setPolicy(RecordingProviderDelegate::Policy::keep);
    const auto uuid = UUID::random();
    // The start is kept pending with an empty handle, and the end that follows is accepted before
    // the start has been performed.
    controller->request(CXTransaction(std::make_shared<CXStartCallAction>(uuid, CXHandle{})), {});
    EXPECT_FALSE(requestTransaction(endOf(uuid)));
    const auto kept = delegate->kept();
    ASSERT_EQ(kept.size(), 2u);
    kept[1]->fulfill();  // the end
    kept[0]->fulfill();  // the start, too late
    queues->runUntilIdle();
    // A start fulfilled after its own end creates no call and never activates audio.
    EXPECT_FALSE(system->call(uuid));
    EXPECT_FALSE(audio->systemActive());
}

// --- The call's audio session ----------------------------------------------------

TEST_F(SimCallRequests, SystemActivatesAudioOnceAndDeactivatesAfterTheLastCallEnds) {
    const auto first = answeredCall();
    EXPECT_TRUE(audio->systemActive());
    const auto second = startCall();
    // The second call gets no new activate, because the system's audio is already active.
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"answer", "activate", "start"}));

    EXPECT_FALSE(request(std::make_shared<CXEndCallAction>(first)));
    // Audio stays active because the second call is still live.
    EXPECT_TRUE(audio->systemActive());
    EXPECT_FALSE(request(std::make_shared<CXEndCallAction>(second)));
    EXPECT_FALSE(audio->systemActive());
    const auto names = delegate->names();
    EXPECT_EQ(names, (std::vector<std::string>{"answer", "activate", "start", "end", "end", "deactivate"}));
    // The deactivation, like the other callbacks, ran on the delegate's queue.
    EXPECT_TRUE(delegate->events().back().onDelegateQueue);
}

TEST_F(SimCallRequests, RemoteEndOfTheLastCallDeactivatesAudio) {
    const auto uuid = startCall();
    // The call ends as soon as the end is reported, but the deactivation only reaches the delegate
    // once the queues run.
    provider->reportCallEnded(uuid, platform::Date{}, platform::CXCallEndedReason::remoteEnded);
    EXPECT_EQ(statusOf(uuid), CallStatus::ended);
    EXPECT_EQ(system->call(uuid)->endedReason, platform::CXCallEndedReason::remoteEnded);
    queues->runUntilIdle();
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"start", "activate", "deactivate"}));
}

TEST_F(SimCallRequests, DeclinedCallNeverGetsAudio) {
    const auto uuid = reportIncoming();
    EXPECT_FALSE(request(std::make_shared<CXEndCallAction>(uuid)));
    // A ringing call ended without being answered never had audio, so no activate or deactivate is
    // seen.
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"end"}));
    EXPECT_FALSE(audio->systemActive());
}

}  // namespace
}  // namespace test_support
