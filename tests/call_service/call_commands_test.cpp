/*
 * Exercises the call service's call commands, startCall, startOutgoingCall, stopCall and
 * updateCallNumber, through a harness with a simulated system call service and audio session on
 * virtual queues. Each case sends commands, settles the queues or steps them one job at a time,
 * then reads the result or rejection, the service state, the audio-session call log and the
 * system's action log. Stepping with runOne places a command between the system's completions, as
 * when a stop overtakes a start's completion or a user hangs up just before stopCall.
 */
#include <gtest/gtest.h>

#include "tests/call_service/call_service_harness.h"

namespace {

using simulation::ActionKind;
using simulation::AudioSessionCall;
using simulation::AudioStep;
using test_support::CallServiceHarness;

// The result of these commands, unless it also carries a call UUID.
const platform::ResultObject success{{"success", true}};

// The category call startCall makes: play-and-record, voice-chat mode, Bluetooth A2DP allowed; the
// final false marks it as succeeding.
AudioSessionCall voiceChatCategory() {
    return {AudioStep::category, platform::AVAudioSessionCategoryPlayAndRecord, platform::AVAudioSessionModeVoiceChat,
            platform::AVAudioSessionCategoryOptionAllowBluetoothA2DP, std::nullopt, false};
}

// An activation record carries no category, mode or options; failed marks a refused activation.
AudioSessionCall activation(bool failed = false) {
    return {AudioStep::activate, "", "", 0, std::nullopt, failed};
}

// The system's action log filtered to one kind, in logged order.
std::vector<simulation::ActionRecord> actionsOf(const CallServiceHarness& harness, ActionKind kind) {
    std::vector<simulation::ActionRecord> matching;
    for (const auto& record : harness.system->actionLog()) {
        if (record.kind == kind) matching.push_back(record);
    }
    return matching;
}

TEST(StartCall, WithoutASystemCallConfiguresAndActivatesTheAudioSession) {
    CallServiceHarness harness;
    auto call = harness.callAndSettle("startCall", {{"callNumber", "+15551234"}});
    EXPECT_EQ(call->result(), success);
    // Without a system call the service sets the category and activates the session itself.
    EXPECT_EQ(harness.audio->calls(), (std::vector<AudioSessionCall>{voiceChatCategory(), activation()}));
    EXPECT_TRUE(harness.state().isCallActive);
    EXPECT_EQ(harness.state().currentCallNumber, "+15551234");
    // No UUID and no system action: startCall does not go through the system.
    EXPECT_FALSE(harness.state().currentCallUUID);
    EXPECT_TRUE(harness.system->actionLog().empty());
    // isServiceRunning reports the active call.
    EXPECT_EQ(harness.callAndSettle("isServiceRunning")->result(), (platform::ResultObject{{"isRunning", true}}));
}

TEST(StartCall, AudioFailuresRejectAndLeaveTheCallInactive) {
    struct Case {
        AudioStep failing;
        std::vector<AudioSessionCall> expectedCalls;
    };
    auto failedCategory = voiceChatCategory();
    failedCategory.failed = true;
    // A failed category step stops before activation; a failed activation comes after a successful
    // category call.
    const std::vector<Case> cases = {
        {AudioStep::category, {failedCategory}},
        {AudioStep::activate, {voiceChatCategory(), activation(true)}},
    };
    for (const auto& c : cases) {
        CallServiceHarness harness;
        harness.audio->failNext(c.failing, "Session busy");
        auto call = harness.callAndSettle("startCall", {{"callNumber", "42"}});
        EXPECT_EQ(call->rejection(), "Failed to start call: Session busy") << simulation::toString(c.failing);
        EXPECT_EQ(harness.audio->calls(), c.expectedCalls) << simulation::toString(c.failing);
        EXPECT_FALSE(harness.state().isCallActive);
        EXPECT_EQ(harness.state().currentCallNumber, "42");  // stored before the failure
    }
}

TEST(StartCall, WithASystemCallLeavesTheAudioSessionToTheSystem) {
    CallServiceHarness harness;
    // The incoming notification creates a system call, so a startCall afterwards touches no audio.
    ASSERT_TRUE(harness.callAndSettle("showIncomingCallNotification", {{"callerName", "Ann"}})->result());
    const auto audioCallsBefore = harness.audio->calls().size();
    EXPECT_EQ(harness.callAndSettle("startCall")->result(), success);
    EXPECT_EQ(harness.audio->calls().size(), audioCallsBefore);
    EXPECT_TRUE(harness.state().isCallActive);
}

TEST(StartCall, ANumberThatIsNotAStringReadsAsEmpty) {
    CallServiceHarness harness;
    harness.callAndSettle("updateCallNumber", {{"callNumber", "old"}});
    // The number 5551234 rather than a string clears the old number to empty.
    harness.callAndSettle("startCall", {{"callNumber", 5551234}});
    EXPECT_EQ(harness.state().currentCallNumber, "");
}

TEST(StartOutgoingCall, HandleAndNumberFollowTheOption) {
    struct Case {
        platform::JsonValue options;
        std::string number;
    };
    // An absent or null option gives "Unknown"; an empty string stays empty.
    const std::vector<Case> cases = {
        {platform::JsonValue::object(), "Unknown"},
        {{{"callNumber", nullptr}}, "Unknown"},
        {{{"callNumber", ""}}, ""},
        {{{"callNumber", "+4930123"}}, "+4930123"},
    };
    for (const auto& c : cases) {
        CallServiceHarness harness;
        auto call = harness.callAndSettle("startOutgoingCall", c.options);
        ASSERT_TRUE(call->result()) << c.options.dump();
        EXPECT_EQ(harness.state().currentCallNumber, c.number);
        const auto starts = actionsOf(harness, ActionKind::start);
        ASSERT_EQ(starts.size(), 1u);
        // The system handle is a phone number with the same text as the stored number.
        EXPECT_EQ(starts[0].handle, (platform::CXHandle{platform::CXHandleType::phoneNumber, c.number}));
        EXPECT_EQ(starts[0].outcome, simulation::ActionOutcome::fulfilled);
    }
}

TEST(StartOutgoingCall, ResolvesOnceTheSystemAcceptsWithTheCurrentUUID) {
    CallServiceHarness harness;
    auto call = harness.call("startOutgoingCall", {{"callNumber", "100"}});
    // Run the command alone: the request is out, its completion not yet run.
    ASSERT_TRUE(harness.queues->runOne());
    // The UUID is set when the request goes out, before the system answers it.
    ASSERT_TRUE(harness.state().currentCallUUID);
    EXPECT_FALSE(call->answered());
    EXPECT_FALSE(harness.state().isCallActive);

    harness.settle();
    ASSERT_TRUE(call->result());
    const auto uuid = harness.state().currentCallUUID;
    ASSERT_TRUE(uuid);
    EXPECT_EQ((*call->result())["callUUID"], uuid->uuidString());
    // The result holds exactly two keys, success and callUUID.
    EXPECT_EQ(call->result()->size(), 2u);
    EXPECT_EQ((*call->result())["success"], true);
    EXPECT_TRUE(harness.state().isCallActive);

    // The system call screen shows the number as the caller.
    const auto simCall = harness.currentSimCall();
    EXPECT_EQ(simCall.callerName, "100");
    EXPECT_EQ(simCall.direction, simulation::CallDirection::outgoing);
    // The audio activation may or may not have reached the page by now; no other action may have.
    EXPECT_TRUE(harness.receivedActions().empty() ||
                harness.receivedActions() == std::vector<std::string>{"AUDIO_SESSION_ACTIVATED"});
}

TEST(StartOutgoingCall, ARefusedRequestRejectsAndKeepsTheNewUUID) {
    CallServiceHarness harness;
    // The next system request is refused with this reason.
    harness.system->failNextRequest("Call limit reached");
    auto call = harness.callAndSettle("startOutgoingCall", {{"callNumber", "100"}});
    ASSERT_TRUE(call->rejection());
    EXPECT_EQ(*call->rejection(), "Failed to start outgoing call: Call limit reached");
    // The UUID made for the refused request stays in state.
    EXPECT_TRUE(harness.state().currentCallUUID);
    EXPECT_FALSE(harness.state().isCallActive);
}

TEST(StartOutgoingCall, TwoInARowKeepTheSecondAndEndNeither) {
    CallServiceHarness harness;
    auto first = harness.callAndSettle("startOutgoingCall", {{"callNumber", "1"}});
    auto second = harness.callAndSettle("startOutgoingCall", {{"callNumber", "2"}});
    ASSERT_TRUE(first->result() && second->result());
    // The second start replaces the current UUID; neither call is ended, so the system holds both.
    EXPECT_EQ(harness.state().currentCallUUID->uuidString(), (*second->result())["callUUID"]);
    EXPECT_TRUE(actionsOf(harness, ActionKind::end).empty());
    EXPECT_EQ(harness.system->state().calls.size(), 2u);
}

// A stop that overtakes the start's completion must not leave a call reported
// as running after it has been ended.
TEST(StartOutgoingCall, ALateCompletionDoesNotReviveAStoppedCall) {
    CallServiceHarness harness;
    auto start = harness.call("startOutgoingCall", {{"callNumber", "100"}});
    auto stop = harness.call("stopCall");
    // Both commands run on the work queue before any completion.
    ASSERT_TRUE(harness.queues->runOne());
    ASSERT_TRUE(harness.queues->runOne());
    ASSERT_TRUE(stop->answered());
    EXPECT_FALSE(start->answered());
    // Steps single jobs until the start's completion answers it.
    while (!start->answered() && harness.queues->runOne()) {
    }
    // Right after the completion, before the system has ended the call.
    ASSERT_TRUE(start->result());
    EXPECT_EQ((*start->result())["success"], true);
    // The late completion still reports success but does not mark the call active.
    EXPECT_FALSE(harness.state().isCallActive);
    harness.settle();

    EXPECT_EQ(stop->result(), success);
    EXPECT_FALSE(harness.state().isCallActive);
    EXPECT_EQ(harness.callAndSettle("isServiceRunning")->result(), (platform::ResultObject{{"isRunning", false}}));
    // Only the stop's end action reaches the system.
    EXPECT_EQ(actionsOf(harness, ActionKind::end).size(), 1u);
}

TEST(StartOutgoingCall, CompletionBeforeStopMakesTheCallActiveUntilTheStop) {
    CallServiceHarness harness;
    ASSERT_TRUE(harness.callAndSettle("startOutgoingCall", {{"callNumber", "100"}})->result());
    EXPECT_TRUE(harness.state().isCallActive);
    EXPECT_EQ(harness.callAndSettle("stopCall")->result(), success);
    EXPECT_FALSE(harness.state().isCallActive);
}

TEST(StopCall, WithASystemCallEndsItWithoutEchoAndKeepsTheAudioFlag) {
    CallServiceHarness harness;
    ASSERT_TRUE(harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}})->result());
    // Answering leads to audio activation; a second of virtual time lets it arrive.
    harness.system->answer(*harness.state().currentCallUUID);
    harness.advance(1);
    ASSERT_TRUE(harness.state().audioSessionActivated);
    const auto uuid = *harness.state().currentCallUUID;

    auto stop = harness.call("stopCall");
    // One job runs stopCall, which answers before the end action is processed.
    ASSERT_TRUE(harness.queues->runOne());
    // Answered at once, before the system has ended the call.
    EXPECT_EQ(stop->result(), success);
    EXPECT_FALSE(harness.state().currentCallUUID);
    EXPECT_FALSE(harness.state().isCallActive);
    // The audio flag stays set until the system's deactivation arrives.
    EXPECT_TRUE(harness.state().audioSessionActivated);
    harness.advance(1);

    const auto ends = actionsOf(harness, ActionKind::end);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].call, uuid);
    EXPECT_EQ(harness.receivedActions(),
              (std::vector<std::string>{"ANSWER_CALL", "AUDIO_SESSION_ACTIVATED", "AUDIO_SESSION_DEACTIVATED"}));
    EXPECT_FALSE(harness.state().audioSessionActivated);
    EXPECT_EQ(harness.state().currentCallNumber, "");
}

TEST(StopCall, WithoutASystemCallDeactivatesOnlyAnAudioSessionTheSystemActivated) {
    struct Case {
        const char* name;
        bool audioActivated;
        bool deactivationFails;
    };
    for (const Case& c : {Case{"nothing going on", false, false}, Case{"audio activated", true, false},
                          Case{"deactivation fails", true, true}}) {
        CallServiceHarness harness;
        std::size_t audioCallsBefore = 0;
        if (c.audioActivated) {
            // The user hangs up on the system screen just as the web app stops
            // the call: the end action has cleared the call, but the system's
            // deactivation has not arrived when "stopCall" runs.
            ASSERT_TRUE(harness.callAndSettle("showIncomingCallNotification")->result());
            const auto uuid = *harness.state().currentCallUUID;
            // answer and end report nothing back when the system takes the request, as these
            // ASSERT_FALSE checks expect.
            ASSERT_FALSE(harness.system->answer(uuid));
            harness.advance(1);
            ASSERT_TRUE(harness.state().audioSessionActivated) << c.name;
            // Arms the next deactivation to fail; the flag must clear all the same.
            if (c.deactivationFails) harness.audio->failNext(AudioStep::deactivate, "Busy");
            audioCallsBefore = harness.audio->calls().size();
            ASSERT_FALSE(harness.system->end(uuid));
            auto stop = harness.call("stopCall");
            harness.queues->runOne();  // the end action
            ASSERT_FALSE(harness.state().currentCallUUID) << c.name;
            ASSERT_TRUE(harness.state().audioSessionActivated) << c.name;
            harness.queues->runOne();  // "stopCall"
            EXPECT_EQ(stop->result(), success) << c.name;
        } else {
            harness.callAndSettle("startCall");
            audioCallsBefore = harness.audio->calls().size();
            EXPECT_EQ(harness.callAndSettle("stopCall")->result(), success) << c.name;
        }
        EXPECT_FALSE(harness.state().isCallActive) << c.name;
        EXPECT_FALSE(harness.state().audioSessionActivated) << c.name;
        const auto calls = harness.audio->calls();
        if (c.audioActivated) {
            ASSERT_EQ(calls.size(), audioCallsBefore + 1) << c.name;
            // stopCall deactivates once, notifying others; failed records whether that call was
            // refused.
            EXPECT_EQ(calls.back(), (AudioSessionCall{AudioStep::deactivate, "", "",
                                                      platform::AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation,
                                                      std::nullopt, c.deactivationFails}))
                << c.name;
            harness.advance(1);
            // HANGUP comes from the user's end on the system screen, not from stopCall.
            EXPECT_EQ(harness.receivedActions(),
                      (std::vector<std::string>{"ANSWER_CALL", "AUDIO_SESSION_ACTIVATED", "HANGUP",
                                                "AUDIO_SESSION_DEACTIVATED"}))
                << c.name;
        } else {
            // What "startCall" activated stays active.
            EXPECT_EQ(calls.size(), audioCallsBefore) << c.name;
            EXPECT_TRUE(harness.audio->state().active) << c.name;
        }
    }
}

TEST(UpdateCallNumber, StoresTheNumberAndNeverReachesTheSystem) {
    CallServiceHarness harness;
    ASSERT_TRUE(harness.callAndSettle("startOutgoingCall", {{"callNumber", "100"}})->result());
    const auto actions = harness.system->actionLog().size();
    // updateCallNumber changes only the stored number; the system call keeps its handle and no
    // action is logged.
    EXPECT_EQ(harness.callAndSettle("updateCallNumber", {{"callNumber", "200"}})->result(), success);
    EXPECT_EQ(harness.state().currentCallNumber, "200");
    EXPECT_EQ(harness.currentSimCall().handle->value, "100");
    EXPECT_EQ(harness.system->actionLog().size(), actions);
    // Without the option the stored number becomes empty.
    EXPECT_EQ(harness.callAndSettle("updateCallNumber")->result(), success);
    EXPECT_EQ(harness.state().currentCallNumber, "");
}

}  // namespace
