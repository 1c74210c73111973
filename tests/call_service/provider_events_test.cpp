// The provider delegate's operations, driven directly on the main queue with
// actions as the system would hand them over.
#include <gtest/gtest.h>

#include "tests/call_service/call_service_harness.h"

namespace {

using simulation::AudioSessionCall;
using simulation::AudioStep;
using test_support::CallServiceHarness;
using Actions = std::vector<std::string>;

class ProviderEventsTest : public testing::Test {
protected:
    // Runs `operation` on the main queue, as the system calls the delegate.
    void onMain(std::function<void(call_service::CallServicePlugin&, platform::CXProvider&)> operation) {
        // The operation is copied into the task. settle() drains the queues before onMain returns,
        // so callers' lambdas may capture test locals by reference.
        harness.queues->mainQueue()->async([this, operation] { operation(*harness.plugin, *harness.plugin->currentProvider()); });
        harness.settle();
    }

    // Shows an incoming call from "+1" and returns the UUID the service made current for it.
    platform::UUID showIncomingCall() {
        harness.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
        return *harness.state().currentCallUUID;
    }

    CallServiceHarness harness;
};

TEST_F(ProviderEventsTest, AnswerReportsTheAnswerProfileAndFulfils) {
    const auto uuid = showIncomingCall();
    auto action = std::make_shared<platform::CXAnswerCallAction>(uuid);
    bool fulfilled = false;
    // The observer receives the completion flag, so `fulfilled` turns true only if the delegate
    // fulfils the action.
    action->setCompletionObserver([&](bool ok) { fulfilled = ok; });
    onMain([&](auto& plugin, auto& provider) { plugin.performAnswerCallAction(provider, action); });

    EXPECT_TRUE(fulfilled);
    EXPECT_EQ(harness.receivedActions(), Actions{"ANSWER_CALL"});
    // The last update given to the simulated call must be exactly this profile: no video, holding
    // and DTMF on, grouping and ungrouping off.
    platform::CXCallUpdate expected;
    expected.hasVideo = false;
    expected.supportsHolding = true;
    expected.supportsDTMF = true;
    expected.supportsGrouping = false;
    expected.supportsUngrouping = false;
    EXPECT_EQ(harness.currentSimCall().updates.back(), expected);
    // Answering keeps the call current but does not mark it active.
    EXPECT_EQ(harness.state().currentCallUUID, uuid);
    EXPECT_FALSE(harness.state().isCallActive);
}

TEST_F(ProviderEventsTest, EndOfAnotherCallIsFulfilledAndIgnored) {
    const auto uuid = showIncomingCall();
    // This random UUID was never made current by the service. The action is still fulfilled,
    // nothing reaches the page and the current UUID is kept.
    auto action = std::make_shared<platform::CXEndCallAction>(platform::UUID::random());
    bool fulfilled = false;
    action->setCompletionObserver([&](bool ok) { fulfilled = ok; });
    onMain([&](auto& plugin, auto& provider) { plugin.performEndCallAction(provider, action); });
    EXPECT_TRUE(fulfilled);
    EXPECT_TRUE(harness.receivedActions().empty());
    EXPECT_EQ(harness.state().currentCallUUID, uuid);
}

TEST_F(ProviderEventsTest, ResetClearsOnlyTheCurrentCall) {
    harness.callAndSettle("startCall");
    showIncomingCall();
    // A reset drops only currentCallUUID. The isCallActive set by startCall survives, and no page
    // action is sent.
    onMain([](auto& plugin, auto& provider) { plugin.providerDidReset(provider); });
    const auto state = harness.state();
    EXPECT_FALSE(state.currentCallUUID);
    EXPECT_TRUE(state.isCallActive);
    EXPECT_TRUE(harness.receivedActions().empty());
}

TEST_F(ProviderEventsTest, ActivationConfiguresTheSessionOnceAndNoticesAfterATenthOfASecond) {
    showIncomingCall();
    const auto before = harness.audio->calls().size();
    onMain([&](auto& plugin, auto& provider) { plugin.didActivateAudioSession(provider, *harness.audio); });
    const auto calls = harness.audio->calls();
    // Activation makes three session calls in this order: category with mode and options,
    // preferred input, then activation. The activated flag is set at once.
    ASSERT_EQ(calls.size(), before + 3);
    EXPECT_EQ(calls[before], (AudioSessionCall{AudioStep::category, platform::AVAudioSessionCategoryPlayAndRecord,
                                               platform::AVAudioSessionModeVoiceChat, 32, std::nullopt, false}));
    EXPECT_EQ(calls[before + 1], (AudioSessionCall{AudioStep::preferredInput, "", "", 0, std::nullopt, false}));
    EXPECT_EQ(calls[before + 2], (AudioSessionCall{AudioStep::activate, "", "", 0, std::nullopt, false}));
    EXPECT_TRUE(harness.state().audioSessionActivated);

    // The AUDIO_SESSION_ACTIVATED notice waits a tenth of a second: nothing is sent at 0.099 s,
    // and it has been sent by 0.101 s.
    harness.advance(0.099);
    EXPECT_TRUE(harness.receivedActions().empty());
    harness.advance(0.002);
    EXPECT_EQ(harness.receivedActions(), Actions{"AUDIO_SESSION_ACTIVATED"});

    // A second activation while active: no configuration, no notice.
    onMain([&](auto& plugin, auto& provider) { plugin.didActivateAudioSession(provider, *harness.audio); });
    harness.advance(1);
    EXPECT_EQ(harness.audio->calls().size(), before + 3);
    EXPECT_EQ(harness.receivedActions(), Actions{"AUDIO_SESSION_ACTIVATED"});
}

TEST_F(ProviderEventsTest, StopCallDeactivatingTheSessionItselfDropsThePendingNotice) {
    // The system hands over a session with no call of the service current;
    // "stopCall" then deactivates it within the tenth of a second.
    onMain([&](auto& plugin, auto& provider) { plugin.didActivateAudioSession(provider, *harness.audio); });
    ASSERT_TRUE(harness.state().audioSessionActivated);
    // stopCall succeeds and clears audioSessionActivated before the delayed notice fires. A second
    // later the page has still received nothing, and its audio-session flag was never set.
    EXPECT_EQ(harness.callAndSettle("stopCall")->result(), (platform::ResultObject{{"success", true}}));
    EXPECT_FALSE(harness.state().audioSessionActivated);
    harness.advance(1);
    EXPECT_EQ(harness.receivedActions(), Actions{});
    EXPECT_EQ(harness.page->audioSessionFlag(), std::nullopt);
}

TEST_F(ProviderEventsTest, AFailedConfigurationCountsAsNotActivated) {
    // Each configuration step fails in turn, each in a fresh harness so that no state carries over
    // between steps; the fixture's own harness goes unused.
    for (AudioStep failing : {AudioStep::category, AudioStep::preferredInput, AudioStep::activate}) {
        CallServiceHarness fresh;
        fresh.callAndSettle("showIncomingCallNotification", {{"callerNumber", "+1"}});
        const auto uuid = *fresh.state().currentCallUUID;
        fresh.audio->failNext(failing, "No route");
        // Answering through the simulated system and waiting a second gives activation its chance;
        // with one step failing, the flag must stay false.
        fresh.system->answer(uuid);
        fresh.advance(1);
        EXPECT_FALSE(fresh.state().audioSessionActivated) << simulation::toString(failing);
        fresh.system->end(uuid);
        fresh.advance(1);
        // Without an activated session the end counts as a decline.
        const auto received = fresh.receivedActions();
        // Guards the indexing below: at least the answer and the end must have reached the page.
        ASSERT_GE(received.size(), 2u);
        EXPECT_EQ(received[0], "ANSWER_CALL");
        EXPECT_EQ(received[1], "DECLINE_CALL") << simulation::toString(failing);
    }
}

TEST_F(ProviderEventsTest, DeactivationClearsTheCallInTheMiddleOfIt) {
    showIncomingCall();
    harness.callAndSettle("startCall");
    onMain([&](auto& plugin, auto& provider) { plugin.didActivateAudioSession(provider, *harness.audio); });
    // The second lets the activation notice go out, so the expected page actions start with it.
    harness.advance(1);
    const auto audioCalls = harness.audio->calls().size();
    // Deactivation clears the current UUID, the active flag and the activated flag together, and
    // sends AUDIO_SESSION_DEACTIVATED.
    onMain([&](auto& plugin, auto& provider) { plugin.didDeactivateAudioSession(provider, *harness.audio); });
    const auto state = harness.state();
    EXPECT_FALSE(state.currentCallUUID);
    EXPECT_FALSE(state.isCallActive);
    EXPECT_FALSE(state.audioSessionActivated);
    EXPECT_EQ(harness.audio->calls().size(), audioCalls);  // the session itself is not touched
    EXPECT_EQ(harness.receivedActions(), (Actions{"AUDIO_SESSION_ACTIVATED", "AUDIO_SESSION_DEACTIVATED"}));
}

TEST_F(ProviderEventsTest, EveryActionIsFulfilled) {
    const auto uuid = showIncomingCall();
    // Six actions on the shown call, each made as the concrete type it is later cast back to.
    std::vector<std::shared_ptr<platform::CXAction>> actions = {
        std::make_shared<platform::CXStartCallAction>(uuid, platform::CXHandle{platform::CXHandleType::phoneNumber, "1"}),
        std::make_shared<platform::CXAnswerCallAction>(uuid),
        std::make_shared<platform::CXSetHeldCallAction>(uuid, true),
        std::make_shared<platform::CXSetMutedCallAction>(uuid, true),
        std::make_shared<platform::CXPlayDTMFCallAction>(uuid, "9", platform::CXPlayDTMFCallActionType::singleTone),
        std::make_shared<platform::CXEndCallAction>(uuid),
    };
    std::vector<bool> fulfilled(actions.size(), false);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Each observer writes only its own slot: i is captured by value and the vector by
        // reference.
        actions[i]->setCompletionObserver([&fulfilled, i](bool ok) { fulfilled[i] = ok; });
    }
    onMain([&](auto& plugin, auto& provider) {
        using namespace platform;
        plugin.performStartCallAction(provider, std::static_pointer_cast<CXStartCallAction>(actions[0]));
        plugin.performAnswerCallAction(provider, std::static_pointer_cast<CXAnswerCallAction>(actions[1]));
        plugin.performSetHeldCallAction(provider, std::static_pointer_cast<CXSetHeldCallAction>(actions[2]));
        plugin.performSetMutedCallAction(provider, std::static_pointer_cast<CXSetMutedCallAction>(actions[3]));
        plugin.performPlayDTMFCallAction(provider, std::static_pointer_cast<CXPlayDTMFCallAction>(actions[4]));
        plugin.performEndCallAction(provider, std::static_pointer_cast<CXEndCallAction>(actions[5]));
    });
    EXPECT_EQ(fulfilled, std::vector<bool>(actions.size(), true));
    // The start action sends no page action. The end arrives with no session activated, so it
    // reaches the page as DECLINE_CALL.
    EXPECT_EQ(harness.receivedActions(), (Actions{"ANSWER_CALL", "HOLD_CALL", "MUTE_CALL", "PLAY_DTMF", "DECLINE_CALL"}));
}

}  // namespace
