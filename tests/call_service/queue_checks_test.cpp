// Each entry point of the service checks its queue: run on the wrong one, it
// says so, naming itself and the queue it belongs on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/call_service/call_service_harness.h"
#include "tests/support/queue_check_table.h"

namespace {

using test_support::CallServiceHarness;

// The failures of one run, which must name `function` first.
void expectFailureNaming(const std::vector<std::string>& failures, const std::string& function,
                         const std::string& queueLabel) {
    // The ASSERT stops here when nothing was captured, so front() below is never read on an empty
    // list.
    ASSERT_FALSE(failures.empty()) << function << " ran on the wrong queue unchecked";
    // Only the first failure is checked. It must name the function as a member ("::name(") and
    // quote the queue label.
    EXPECT_NE(failures.front().find("::" + function + "("), std::string::npos) << failures.front();
    EXPECT_NE(failures.front().find("must run on queue \"" + queueLabel + "\""), std::string::npos)
        << failures.front();
}

TEST(QueueChecks, EveryCommandOffTheWorkQueueFailsItsCheck) {
    // SOFTPHONE_QUEUE_CHECKS is a build flag; without it no check can fail, so the test is skipped
    // instead of failing.
    if (!SOFTPHONE_QUEUE_CHECKS) GTEST_SKIP() << "built without queue checks";
    CallServiceHarness harness;
    test_support::CapturedCheckFailures captured;
    std::vector<std::string> methods;
    // Names come from the plugin's own method table, and the count of 15 makes any added or
    // removed command fail here first.
    for (const auto& method : harness.plugin->methodTable()) methods.push_back(method.name);
    ASSERT_EQ(methods.size(), 15u);
    for (const auto& method : methods) {
        // Empty options: the recording commands refuse before any file work.
        auto call = std::make_shared<test_support::FakeServiceCall>(platform::JsonValue::object());
        // Posting onto the main queue runs each command off its work queue on purpose. settle()
        // runs it before the loop moves on, so the references the lambda captures stay valid.
        harness.queues->mainQueue()->async([&] { harness.plugin->perform(method, call); });
        harness.settle();
        // take() drains the captured failures, so each command is judged only on what its own run
        // produced.
        expectFailureNaming(captured.take(), method, "bridge work");
    }
}

TEST(QueueChecks, EveryProviderCallbackOffTheMainQueueFailsItsCheck) {
    if (!SOFTPHONE_QUEUE_CHECKS) GTEST_SKIP() << "built without queue checks";
    CallServiceHarness harness;
    test_support::CapturedCheckFailures captured;
    // The same random UUID serves every action; the test looks only at the queue failure, not at
    // what the action does.
    const auto uuid = platform::UUID::random();
    using Callback = std::function<void(call_service::CallServicePlugin&, platform::CXProvider&)>;
    const std::vector<std::pair<std::string, Callback>> callbacks = {
        {"providerDidReset", [](auto& plugin, auto& provider) { plugin.providerDidReset(provider); }},
        {"performStartCallAction",
         [&](auto& plugin, auto& provider) {
             plugin.performStartCallAction(provider, std::make_shared<platform::CXStartCallAction>(
                                                         uuid, platform::CXHandle{platform::CXHandleType::phoneNumber, "1"}));
         }},
        {"performAnswerCallAction",
         [&](auto& plugin, auto& provider) {
             plugin.performAnswerCallAction(provider, std::make_shared<platform::CXAnswerCallAction>(uuid));
         }},
        {"performEndCallAction",
         [&](auto& plugin, auto& provider) {
             plugin.performEndCallAction(provider, std::make_shared<platform::CXEndCallAction>(uuid));
         }},
        {"performSetHeldCallAction",
         [&](auto& plugin, auto& provider) {
             plugin.performSetHeldCallAction(provider, std::make_shared<platform::CXSetHeldCallAction>(uuid, true));
         }},
        {"performSetMutedCallAction",
         [&](auto& plugin, auto& provider) {
             plugin.performSetMutedCallAction(provider, std::make_shared<platform::CXSetMutedCallAction>(uuid, true));
         }},
        {"performPlayDTMFCallAction",
         [&](auto& plugin, auto& provider) {
             plugin.performPlayDTMFCallAction(provider, std::make_shared<platform::CXPlayDTMFCallAction>(
                                                            uuid, "1", platform::CXPlayDTMFCallActionType::singleTone));
         }},
        {"didActivateAudioSession",
         [&](auto& plugin, auto& provider) { plugin.didActivateAudioSession(provider, *harness.audio); }},
        {"didDeactivateAudioSession",
         [&](auto& plugin, auto& provider) { plugin.didDeactivateAudioSession(provider, *harness.audio); }},
    };
    for (const auto& [name, callback] : callbacks) {
        // Named in the capture: clang 14 cannot capture a structured binding.
        harness.workQueue->async(
            [&, &callback = callback] { callback(*harness.plugin, *harness.plugin->currentProvider()); });
        harness.settle();
        expectFailureNaming(captured.take(), name, "main");
    }
}

}  // namespace
