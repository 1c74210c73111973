// Whole calls on the simulated phone, each checked as the ordered list of what
// the web application received.
#include <gtest/gtest.h>

#include "tests/call_service/call_service_harness.h"

namespace {

using test_support::CallServiceHarness;
using Actions = std::vector<std::string>;

// The result a successful command must resolve with; it is compared as a whole object.
const platform::ResultObject success{{"success", true}};

TEST(CallFlows, IncomingCallAnsweredOnTheSystemScreenThenHungUp) {
    CallServiceHarness harness;
    // The ASSERT stops the test before the next line dereferences a UUID that would be empty if
    // the notification failed; settling has already stored it in the state.
    ASSERT_EQ(harness.callAndSettle("showIncomingCallNotification", {{"callerName", "Ann"}, {"callerNumber", "+1555"}})
                  ->result(),
              success);
    const auto uuid = *harness.state().currentCallUUID;
    EXPECT_EQ(harness.currentSimCall().status(), simulation::CallStatus::ringing);

    // answer() returns a refusal, empty when the screen accepts the tap.
    ASSERT_FALSE(harness.system->answer(uuid));
    // Advancing 0.05 s separates the answer, delivered at once, from the delayed activation
    // notice.
    harness.advance(0.05);
    EXPECT_EQ(harness.receivedActions(), Actions{"ANSWER_CALL"});  // the notice of activation waits 0.1 s
    // A full second covers the delay, so the notice is delivered and the page's session flag
    // becomes true.
    harness.advance(1);
    EXPECT_EQ(harness.receivedActions(), (Actions{"ANSWER_CALL", "AUDIO_SESSION_ACTIVATED"}));
    EXPECT_EQ(harness.page->audioSessionFlag(), true);
    EXPECT_TRUE(harness.state().audioSessionActivated);
    EXPECT_EQ(harness.currentSimCall().status(), simulation::CallStatus::connected);

    // Ending an answered call gives HANGUP rather than DECLINE_CALL, then the deactivation, and
    // clears all three parts of the state.
    ASSERT_FALSE(harness.system->end(uuid));
    harness.advance(1);
    EXPECT_EQ(harness.receivedActions(),
              (Actions{"ANSWER_CALL", "AUDIO_SESSION_ACTIVATED", "HANGUP", "AUDIO_SESSION_DEACTIVATED"}));
    EXPECT_EQ(harness.page->audioSessionFlag(), false);
    // One snapshot of the state serves all three checks.
    const auto state = harness.state();
    EXPECT_FALSE(state.currentCallUUID);
    EXPECT_FALSE(state.isCallActive);
    EXPECT_FALSE(state.audioSessionActivated);
}

// An end before any answer is reported as a decline, and no session ever starts, so the page's
// flag was never set at all: nullopt, not false.
TEST(CallFlows, IncomingCallDeclinedWhileRinging) {
    CallServiceHarness harness;
    ASSERT_EQ(harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1555"}})->result(), success);
    ASSERT_FALSE(harness.system->end(*harness.state().currentCallUUID));
    harness.advance(1);
    EXPECT_EQ(harness.receivedActions(), Actions{"DECLINE_CALL"});
    EXPECT_FALSE(harness.state().currentCallUUID);
    EXPECT_EQ(harness.page->audioSessionFlag(), std::nullopt);
}

TEST(CallFlows, OutgoingCallThroughConnectingAndConnected) {
    CallServiceHarness harness;
    // result() is empty until the command resolves; here only its presence is required.
    auto start = harness.callAndSettle("startOutgoingCall", {{"callNumber", "+4930"}});
    ASSERT_TRUE(start->result());
    // The second lets the system's start request complete before the dialing status is read.
    harness.advance(1);
    EXPECT_EQ(harness.currentSimCall().status(), simulation::CallStatus::dialing);
    // The system screen got the start profile for the call.
    const auto updates = harness.currentSimCall().updates;
    // updates.back() is the latest profile; with no name passed, the test expects the number as
    // the shown name.
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().remoteHandle, (platform::CXHandle{platform::CXHandleType::phoneNumber, "+4930"}));
    EXPECT_EQ(updates.back().localizedCallerName, "+4930");
    EXPECT_EQ(updates.back().supportsHolding, true);
    EXPECT_EQ(updates.back().supportsDTMF, true);
    EXPECT_EQ(updates.back().supportsGrouping, false);
    EXPECT_EQ(updates.back().supportsUngrouping, false);
    EXPECT_EQ(updates.back().hasVideo, false);

    // Each report is only settled, so the status changes without any virtual time passing.
    EXPECT_EQ(harness.callAndSettle("reportOutgoingCallStartedConnecting")->result(), success);
    EXPECT_EQ(harness.currentSimCall().status(), simulation::CallStatus::connecting);
    EXPECT_EQ(harness.callAndSettle("reportCallConnected", {{"isOutgoing", true}})->result(), success);
    EXPECT_EQ(harness.currentSimCall().status(), simulation::CallStatus::connected);
    harness.advance(1);
    // An outgoing call gives no ANSWER_CALL; the page gets only the activation.
    EXPECT_EQ(harness.receivedActions(), Actions{"AUDIO_SESSION_ACTIVATED"});

    EXPECT_EQ(harness.callAndSettle("stopCall")->result(), success);
    harness.advance(1);
    // The app's own hang-up is not echoed back; the audio session's end is.
    EXPECT_EQ(harness.receivedActions(), (Actions{"AUDIO_SESSION_ACTIVATED", "AUDIO_SESSION_DEACTIVATED"}));
}

// Mute and hold asked for by the web app change the system call, and the action the system then
// reports still reaches the page.
TEST(CallFlows, MuteAndHoldRequestedByTheWebAppComeBackAsActions) {
    CallServiceHarness harness;
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
    harness.system->answer(*harness.state().currentCallUUID);
    harness.advance(1);

    // Each case pairs a command and its options with the action name the page must then have
    // received last.
    struct Case {
        const char* method;
        platform::JsonValue options;
        const char* action;
    };
    const std::vector<Case> cases = {
        {"setCallMuted", {{"muted", true}}, "MUTE_CALL"},
        {"setCallMuted", {{"muted", false}}, "UNMUTE_CALL"},
        {"setCallHeld", {{"onHold", true}}, "HOLD_CALL"},
        {"setCallHeld", {{"onHold", false}}, "UNHOLD_CALL"},
    };
    for (const auto& c : cases) {
        auto call = harness.callAndSettle(c.method, c.options);
        EXPECT_EQ(call->result(), success) << c.action;
        // Half a second lets the system's transaction complete and its action reach the page
        // before the last entry is read; back() is never empty, as ANSWER_CALL came first.
        harness.advance(0.5);
        EXPECT_EQ(harness.receivedActions().back(), c.action);
    }
    // Both kinds of case end by switching off, so after the loop the call is neither muted nor
    // held.
    EXPECT_FALSE(harness.currentSimCall().muted);
    EXPECT_FALSE(harness.currentSimCall().onHold);
}

// Buttons pressed on the system screen reach the page in the order pressed, DTMF entries carrying
// their digits.
TEST(CallFlows, ScreenOperationsDuringACallReachTheWebApp) {
    CallServiceHarness harness;
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
    const auto uuid = *harness.state().currentCallUUID;
    harness.system->answer(uuid);
    harness.advance(1);
    // The user taps one button at a time, each once the screen shows the last.
    const std::vector<std::function<simulation::ScreenRefusal()>> taps = {
        [&] { return harness.system->playDTMF(uuid, "1"); }, [&] { return harness.system->playDTMF(uuid, "2"); },
        [&] { return harness.system->playDTMF(uuid, "#"); }, [&] { return harness.system->setMuted(uuid, true); },
        [&] { return harness.system->setHeld(uuid, true); }, [&] { return harness.system->setHeld(uuid, false); },
    };
    // Settling after each tap keeps the order; the ASSERT stops at the first refused tap, since
    // later taps depend on it.
    for (const auto& tap : taps) {
        ASSERT_EQ(tap(), std::nullopt);
        harness.settle();
    }
    harness.advance(1);

    // Each entry is an action with an optional value; here only the DTMF entries carry one, the
    // digit string.
    std::vector<test_support::FakeWebView::Received> expected = {
        {"ANSWER_CALL", std::nullopt}, {"AUDIO_SESSION_ACTIVATED", std::nullopt},
        {"PLAY_DTMF", "1"},            {"PLAY_DTMF", "2"},
        {"PLAY_DTMF", "#"},            {"MUTE_CALL", std::nullopt},
        {"HOLD_CALL", std::nullopt},   {"UNHOLD_CALL", std::nullopt},
    };
    EXPECT_EQ(harness.page->received(), expected);
    EXPECT_FALSE(harness.state().isCallActive);  // only "startCall" and a started outgoing call set it
    // The call stays the current one through mute, hold and unhold.
    EXPECT_EQ(harness.state().currentCallUUID, uuid);
}

// Each refused transaction rejects the command with its fixed phrase followed by the system's
// description, and nothing reaches the page.
TEST(CallFlows, RefusedTransactionsRejectWithThePhraseAndTheSystemsDescription) {
    struct Case {
        const char* method;
        platform::JsonValue options;
        const char* phrase;
    };
    const std::vector<Case> cases = {
        {"setCallMuted", {{"muted", true}}, "Failed to set mute state: "},
        {"setCallHeld", {{"onHold", true}}, "Failed to set hold state: "},
        {"reportCallConnected", platform::JsonValue::object(), "Failed to report call connected: "},
        {"startOutgoingCall", {{"callNumber", "1"}}, "Failed to start outgoing call: "},
    };
    for (const auto& c : cases) {
        // A fresh harness per case, so each refusal starts from one ringing call.
        CallServiceHarness harness;
        harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
        harness.advance(1);
        // Taken after the notification has settled, so the later comparison covers only what
        // follows the refusal.
        const auto received = harness.receivedActions();
        // Arms one refusal, with this description, for the next request the system receives.
        harness.system->failNextRequest("Request refused by test");
        auto call = harness.callAndSettle(c.method, c.options);
        harness.advance(1);
        // For example "Failed to set mute state: " plus "Request refused by test", joined with
        // nothing between them.
        EXPECT_EQ(call->rejection(), std::string(c.phrase) + "Request refused by test") << c.method;
        EXPECT_EQ(harness.receivedActions(), received) << c.method;  // no action follows a refusal
    }
}

// Reporting an incoming call connected from the web app answers it on the system, and the page is
// still told ANSWER_CALL, then the activation.
TEST(CallFlows, AnsweredThroughTheWebAppTheSystemAnswersAndTellsTheWebApp) {
    CallServiceHarness harness;
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
    auto connected = harness.callAndSettle("reportCallConnected", {{"isOutgoing", false}});
    harness.advance(1);
    EXPECT_EQ(connected->result(), success);
    EXPECT_EQ(harness.receivedActions(), (Actions{"ANSWER_CALL", "AUDIO_SESSION_ACTIVATED"}));
    EXPECT_EQ(harness.currentSimCall().status(), simulation::CallStatus::connected);
}

// The system takes the audio session back before the activation notice went
// out: the web app must not be left believing the session is active.
TEST(CallFlows, DeactivationWithinATenthOfASecondDropsTheActivationNotice) {
    CallServiceHarness harness;
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
    const auto uuid = *harness.state().currentCallUUID;
    harness.system->answer(uuid);
    // settle runs only what is due now, so the state records the activation while its delayed
    // notice is still pending.
    harness.settle();
    ASSERT_TRUE(harness.state().audioSessionActivated);
    // Ending the call within that delay must leave only HANGUP and the deactivation on the page.
    harness.system->end(uuid);
    harness.advance(1);
    EXPECT_EQ(harness.receivedActions(), (Actions{"ANSWER_CALL", "HANGUP", "AUDIO_SESSION_DEACTIVATED"}));
    EXPECT_EQ(harness.page->audioSessionFlag(), false);
    EXPECT_FALSE(harness.state().audioSessionActivated);
}

// The activation notice goes unheard while the handler is missing; the call
// ends and the session goes before the handler comes. Its retries must not
// tell the web app of a session that is gone.
TEST(CallFlows, AnActivationNoticeStillRetryingIsDroppedOnceTheSessionIsDeactivated) {
    CallServiceHarness harness;
    // With no handler, the page takes nothing in, so the activation notice cannot be delivered.
    harness.page->setHandlerInstalled(false);
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
    const auto uuid = *harness.state().currentCallUUID;
    harness.system->answer(uuid);
    harness.advance(0.15);  // the notice's first attempt found no handler
    // The page's session flag is already true, though the handler has received nothing.
    EXPECT_EQ(harness.page->audioSessionFlag(), true);
    harness.system->end(uuid);
    harness.settle();
    ASSERT_FALSE(harness.state().audioSessionActivated);
    // The handler comes only after the session is gone, so any activation delivered from now on
    // would be stale.
    harness.page->setHandlerInstalled(true);
    harness.advance(1);
    EXPECT_EQ(harness.receivedActions(), (Actions{"ANSWER_CALL", "HANGUP", "AUDIO_SESSION_DEACTIVATED"}));
    EXPECT_EQ(harness.page->audioSessionFlag(), false);
}

// A reset takes the audio session back as any end of the calls does, so the
// calls after it are told apart as before.
TEST(CallFlows, AfterAResetMidCallTheNextCallsAreDeclinedAndAnsweredAsUsual) {
    CallServiceHarness harness;
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
    harness.system->answer(*harness.state().currentCallUUID);
    harness.advance(1);
    // The test expects a reset to give only the deactivation, with no HANGUP for the answered
    // call.
    harness.system->reset();
    harness.advance(1);
    EXPECT_EQ(harness.receivedActions(),
              (Actions{"ANSWER_CALL", "AUDIO_SESSION_ACTIVATED", "AUDIO_SESSION_DEACTIVATED"}));
    EXPECT_FALSE(harness.state().audioSessionActivated);
    EXPECT_EQ(harness.page->audioSessionFlag(), false);

    // A call ended while ringing after the reset must still count as declined.
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+2"}});
    harness.system->end(*harness.state().currentCallUUID);
    harness.advance(1);
    EXPECT_EQ(harness.receivedActions().back(), "DECLINE_CALL");

    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+3"}});
    harness.system->answer(*harness.state().currentCallUUID);
    harness.advance(1);
    const auto received = harness.receivedActions();
    // Only the last two entries are compared, since the earlier calls left their own.
    EXPECT_EQ(std::vector<std::string>(received.end() - 2, received.end()),
              (Actions{"ANSWER_CALL", "AUDIO_SESSION_ACTIVATED"}));
    EXPECT_EQ(harness.page->audioSessionFlag(), true);
}

TEST(CallFlows, DismissingTheIncomingCallIsNotEchoedAndWithdrawsTheNotification) {
    CallServiceHarness harness;
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
    const auto uuid = *harness.state().currentCallUUID;
    // call() queues the command without settling, so runOne can run exactly that one task.
    auto dismiss = harness.call("dismissIncomingCallNotification");
    // runOne runs one task; the command has resolved before the system has ended the call.
    ASSERT_TRUE(harness.queues->runOne());
    EXPECT_EQ(dismiss->result(), success);  // before the system has ended the call
    EXPECT_TRUE(harness.system->call(uuid)->isLive());
    // A second later the system has ended the call.
    harness.advance(1);
    EXPECT_FALSE(harness.system->call(uuid)->isLive());
    // Nothing reaches the page, not even a decline.
    EXPECT_TRUE(harness.receivedActions().empty());
    const auto withdrawals = harness.notifications->withdrawals();
    // Exactly two withdrawals must be recorded by the notification center.
    ASSERT_EQ(withdrawals.size(), 2u);
}

}  // namespace
