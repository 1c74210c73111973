/*
 * Checks what the call service exposes and how it starts: its method table and names, its logger,
 * the answers of an instance that is attached but never loaded, the provider that loading sets up,
 * and that registering a second instance under the same name routes the bridge's calls to it.
 */
#include <gtest/gtest.h>

#include "tests/call_service/call_service_harness.h"

namespace {

using call_service::CallServicePlugin;
using test_support::CallServiceHarness;

TEST(CallServiceIdentity, NamesAndMethodTable) {
    CallServiceHarness harness;
    const std::vector<std::string> expected = {
        "startCall", "startOutgoingCall", "stopCall", "updateCallNumber", "isServiceRunning",
        "showIncomingCallNotification", "dismissIncomingCallNotification", "reportCallConnected",
        "reportOutgoingCallStartedConnecting", "setCallMuted", "setCallHeld", "saveRecording",
        "getSupportedFormats", "getRecordingFileUrl", "deleteRecordingFile",
    };
    std::vector<std::string> names;
    // The table is compared as an ordered list, and every entry must return a promise.
    for (const auto& method : harness.plugin->methodTable()) {
        names.push_back(method.name);
        EXPECT_EQ(method.returnKind, "promise") << method.name;
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(harness.plugin->registrationName(), "CallServicePlugin");
    EXPECT_EQ(harness.plugin->scriptName(), "CallService");
}

TEST(CallServiceIdentity, LoggerIsTheServicesOwn) {
    CallServiceHarness harness;
    // The test takes the logger created last to be the service's own.
    const auto loggers = harness.loggers.loggers();
    ASSERT_FALSE(loggers.empty());
    EXPECT_EQ(loggers.back()->subsystem, "com.dornavix.phone");
    EXPECT_EQ(loggers.back()->category, "CallService");
}

TEST(CallServiceIdentity, ANewInstanceHasNoCallAndNoCallKit) {
    CallServiceHarness harness;
    // Attached to the bridge's work queue, but never loaded.
    auto fresh = std::make_shared<CallServicePlugin>();
    // Attached with an empty first argument and the work queue, but not loaded, so no provider or
    // controller exists.
    fresh->attach({}, harness.workQueue);
    const auto state = fresh->callState();
    EXPECT_FALSE(state.isCallActive);
    EXPECT_EQ(state.currentCallNumber, "");
    EXPECT_FALSE(state.currentCallUUID);
    EXPECT_FALSE(state.audioSessionActivated);
    EXPECT_FALSE(fresh->currentProvider());
    EXPECT_FALSE(fresh->currentController());

    struct Case {
        const char* method;
        platform::JsonValue options;
        std::optional<platform::ResultObject> result;
        std::optional<std::string> rejection;
    };
    // Each case expects either a result or a rejection, never both, and exactly one answer.
    const std::vector<Case> cases = {
        {"isServiceRunning", platform::JsonValue::object(), platform::ResultObject{{"isRunning", false}}, std::nullopt},
        {"startOutgoingCall", {{"callNumber", "555"}}, std::nullopt, "CallKit not initialized"},
        {"showIncomingCallNotification", platform::JsonValue::object(), std::nullopt, "CallKit not initialized"},
        {"reportOutgoingCallStartedConnecting", platform::JsonValue::object(),
         platform::ResultObject{{"success", false}, {"message", "No active call"}}, std::nullopt},
        {"reportCallConnected", platform::JsonValue::object(),
         platform::ResultObject{{"success", false}, {"message", "No active call"}}, std::nullopt},
        {"dismissIncomingCallNotification", platform::JsonValue::object(), platform::ResultObject{{"success", true}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto call = std::make_shared<test_support::FakeServiceCall>(c.options);
        // Capturing by reference works because settle runs the task before the loop leaves this
        // iteration.
        harness.workQueue->async([&] { fresh->perform(c.method, call); });
        harness.settle();
        EXPECT_EQ(call->answerCount(), 1) << c.method;
        EXPECT_EQ(call->result(), c.result) << c.method;
        EXPECT_EQ(call->rejection(), c.rejection) << c.method;
    }
    // The number is kept even though the outgoing call could not start.
    EXPECT_EQ(fresh->callState().currentCallNumber, "555");
    // No UUID either, since no call reached the system.
    EXPECT_FALSE(fresh->callState().currentCallUUID);
}

TEST(CallServiceIdentity, LoadConfiguresTheProviderAndBecomesItsDelegateOnTheMainQueue) {
    CallServiceHarness harness;
    const auto provider = harness.plugin->currentProvider();
    ASSERT_TRUE(provider);
    ASSERT_TRUE(harness.plugin->currentController());
    const auto& configuration = provider->configuration();
    EXPECT_FALSE(configuration.supportsVideo);
    EXPECT_EQ(configuration.maximumCallsPerCallGroup, 1);
    EXPECT_EQ(configuration.supportedHandleTypes, std::set<platform::CXHandleType>{platform::CXHandleType::phoneNumber});
    EXPECT_FALSE(configuration.iconTemplateImageData);
    EXPECT_EQ(configuration.ringtoneSound, "default");
    // Left at the platform's defaults.
    EXPECT_EQ(configuration.maximumCallGroups, platform::CXProviderConfiguration{}.maximumCallGroups);
    EXPECT_EQ(configuration.includesCallsInRecents, platform::CXProviderConfiguration{}.includesCallsInRecents);

    const auto providers = harness.system->providers();
    // Loading created one provider in the system, and the plugin is its delegate.
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_TRUE(providers[0]->hasDelegate());
    // Delegate callbacks arrive on the main queue.
    EXPECT_EQ(providers[0]->delegateQueue(), harness.queues->mainQueue());
}

TEST(CallServiceIdentity, ASecondRegistrationTakesOverTheCalls) {
    CallServiceHarness harness;
    auto first = harness.plugin;
    auto second = std::make_shared<CallServicePlugin>();
    // The second instance is registered on the main queue, as at start-up, and sets up its own
    // provider.
    harness.queues->runOnMainQueue([&] { harness.bridge->registerPluginInstance(second); });
    EXPECT_NE(second->currentProvider(), first->currentProvider());

    std::vector<shell::CallAnswer> answers;
    // Routed by the script name; the answer comes from the second instance.
    harness.bridge->handleCall({"CallService", "startCall", {{"callNumber", "777"}},
                                [&](shell::CallAnswer answer) { answers.push_back(answer); }});
    harness.bridge->handleCall({"CallService", "getRecordingFileAsDataUrl", {{"filename", "x"}},
                                [&](shell::CallAnswer answer) { answers.push_back(answer); }});
    harness.settle();
    ASSERT_EQ(answers.size(), 1u);  // the unlisted method is never delivered
    EXPECT_EQ(answers[0].result, (platform::ResultObject{{"success", true}}));
    EXPECT_EQ(second->callState().currentCallNumber, "777");
    EXPECT_TRUE(second->callState().isCallActive);
    // The first instance is left untouched by the command.
    EXPECT_EQ(first->callState().currentCallNumber, "");
    EXPECT_FALSE(first->callState().isCallActive);
}

}  // namespace
