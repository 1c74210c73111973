/*
 * Drives the call service's mute, hold and connection-report commands and its incoming-call
 * notification through CallServiceHarness. It then checks each call's result or rejection, the
 * service state, the simulated system's action log and the calls that system records. Every case
 * builds its own harness, so no state leaks from one case to the next. callAndSettle runs a
 * command and lets the queues drain before its outcome is read. Incoming calls are checked for how
 * caller name and handle follow the options, for replacing an earlier call, for a refused report
 * and for dismissing with no call.
 */
#include <gtest/gtest.h>

#include "tests/call_service/call_service_harness.h"

namespace {

using test_support::CallServiceHarness;

// Shared expected results: a plain success, and the answer given when a command needs a call but
// the service has none current.
const platform::ResultObject success{{"success", true}};
const platform::ResultObject noActiveCall{{"success", false}, {"message", "No active call"}};

// Options are checked first, then the call; nothing changes on any of these paths.
TEST(ProgressCommands, AnswersWithoutACallOrWithoutTheOption) {
    // Each case expects either a result or a rejection, and the other is nullopt, so the
    // comparisons also prove the call did not settle the other way.
    struct Case {
        const char* method;
        platform::JsonValue options;
        std::optional<platform::ResultObject> result;
        std::optional<std::string> rejection;
    };
    // Only a real JSON boolean counts: the string "true", null and the number 1 are all refused as
    // missing. A valid option still answers No active call, and reportCallConnected gives that
    // answer with or without isOutgoing.
    const std::vector<Case> cases = {
        {"setCallMuted", platform::JsonValue::object(), std::nullopt, "Missing muted parameter"},
        {"setCallMuted", {{"muted", "true"}}, std::nullopt, "Missing muted parameter"},
        {"setCallMuted", {{"muted", nullptr}}, std::nullopt, "Missing muted parameter"},
        {"setCallMuted", {{"muted", true}}, noActiveCall, std::nullopt},
        {"setCallHeld", platform::JsonValue::object(), std::nullopt, "Missing onHold parameter"},
        {"setCallHeld", {{"onHold", 1}}, std::nullopt, "Missing onHold parameter"},
        {"setCallHeld", {{"onHold", false}}, noActiveCall, std::nullopt},
        {"reportCallConnected", {{"isOutgoing", true}}, noActiveCall, std::nullopt},
        {"reportCallConnected", platform::JsonValue::object(), noActiveCall, std::nullopt},
        {"reportOutgoingCallStartedConnecting", platform::JsonValue::object(), noActiveCall, std::nullopt},
    };
    for (const auto& c : cases) {
        CallServiceHarness harness;
        // startCall runs first, and the expected results show that the call it opens does not
        // satisfy any of these commands.
        harness.callAndSettle("startCall", {{"callNumber", "9"}});
        const auto before = harness.state();
        auto call = harness.callAndSettle(c.method, c.options);
        EXPECT_EQ(call->result(), c.result) << c.method << " " << c.options.dump();
        EXPECT_EQ(call->rejection(), c.rejection) << c.method << " " << c.options.dump();
        // An empty action log means no action reached the simulated system, whichever way the
        // command answered.
        EXPECT_TRUE(harness.system->actionLog().empty()) << c.method;
        const auto after = harness.state();
        EXPECT_EQ(after.isCallActive, before.isCallActive);
        EXPECT_EQ(after.currentCallNumber, before.currentCallNumber);
        EXPECT_EQ(after.currentCallUUID, before.currentCallUUID);
    }
}

// After an outgoing call starts and a second passes, both connection reports succeed at once. A
// further second brings no new page actions, and the current UUID and active flag stay as they
// were.
TEST(ProgressCommands, OutgoingReportsResolveAtOnceAndSendNothing) {
    CallServiceHarness harness;
    harness.callAndSettle("startOutgoingCall", {{"callNumber", "1"}});
    harness.advance(1);
    const auto received = harness.receivedActions();
    const auto before = harness.state();
    EXPECT_EQ(harness.callAndSettle("reportOutgoingCallStartedConnecting")->result(), success);
    EXPECT_EQ(harness.callAndSettle("reportCallConnected", {{"isOutgoing", true}})->result(), success);
    harness.advance(1);
    EXPECT_EQ(harness.receivedActions(), received);
    EXPECT_EQ(harness.state().currentCallUUID, before.currentCallUUID);
    EXPECT_EQ(harness.state().isCallActive, before.isCallActive);
}

TEST(IncomingCall, CallerNameAndHandleFollowTheOptions) {
    struct Case {
        platform::JsonValue options;
        std::string callerName;
        std::string handle;
    };
    // An empty callerName falls back to callerNumber ("+1555" for both name and handle). With no
    // number, the name stays empty and only the handle becomes Unknown. A non-string name becomes
    // Unknown, while the number still forms the handle.
    const std::vector<Case> cases = {
        {platform::JsonValue::object(), "Unknown", "Unknown"},
        {{{"callerName", ""}, {"callerNumber", "+1555"}}, "+1555", "+1555"},
        {{{"callerName", ""}}, "", "Unknown"},
        {{{"callerName", 42}, {"callerNumber", "+1"}}, "Unknown", "+1"},
        {{{"callerName", "Ann"}, {"callerNumber", "+1"}}, "Ann", "+1"},
    };
    for (const auto& c : cases) {
        CallServiceHarness harness;
        EXPECT_EQ(harness.callAndSettle("showIncomingCallNotification", c.options)->result(), success);
        const auto call = harness.currentSimCall();
        EXPECT_EQ(call.callerName, c.callerName) << c.options.dump();
        ASSERT_TRUE(call.handle);
        EXPECT_EQ(*call.handle, (platform::CXHandle{platform::CXHandleType::phoneNumber, c.handle}));
        EXPECT_EQ(call.direction, simulation::CallDirection::incoming);
        EXPECT_EQ(call.supportsHolding, true);
        EXPECT_EQ(call.supportsDTMF, true);
        // Showing the notification alone leaves isCallActive false.
        EXPECT_FALSE(harness.state().isCallActive);
    }
}

TEST(IncomingCall, ASecondCallReplacesTheFirstWithoutEndingIt) {
    CallServiceHarness harness;
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "1"}});
    const auto first = *harness.state().currentCallUUID;
    harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "2"}});
    // The new notification takes over currentCallUUID, yet the first call is still live in the
    // simulated system.
    EXPECT_NE(*harness.state().currentCallUUID, first);
    EXPECT_TRUE(harness.system->call(first)->isLive());
}

TEST(IncomingCall, ARefusedReportRejectsAndKeepsTheUUID) {
    CallServiceHarness harness;
    // The system refuses the next report; the rejection carries its reason after a fixed prefix,
    // and a current UUID is still set afterwards.
    harness.system->failNextIncomingReport("Do not disturb");
    auto call = harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "1"}});
    EXPECT_EQ(call->rejection(), "Failed to show call: Do not disturb");
    EXPECT_TRUE(harness.state().currentCallUUID);
}

TEST(IncomingCall, DismissWithoutACallStillWithdrawsTheNotification) {
    CallServiceHarness harness;
    EXPECT_EQ(harness.callAndSettle("dismissIncomingCallNotification")->result(), success);
    EXPECT_TRUE(harness.system->actionLog().empty());
    // With no call, nothing goes to the system, yet the notifications fake records two withdrawals
    // for the one dismissal.
    EXPECT_EQ(harness.notifications->withdrawals().size(), 2u);
}

}  // namespace
