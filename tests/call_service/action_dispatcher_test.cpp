/*
 * Drives the call service's action dispatcher through a real web bridge and a fake page on a
 * virtual clock. A minimal native service owns the dispatcher and is registered with the bridge
 * through the main queue. Each test delivers actions, advances the clock, and reads back the
 * page's evaluations, received handler calls, audio-session flag and console lines. The cases pin
 * the exact script, data escaping, retry count and spacing when the handler is missing, which
 * outcomes end retries, the flag, and what happens without a web view or a bridge.
 */
#include "call_service/action_dispatcher.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell/web_bridge_impl.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/fakes/fake_web_view.h"

namespace {

using test_support::FakeWebView;
using Received = FakeWebView::Received;

// The smallest service that owns a dispatcher, as the call service does.
class DeliveringService : public platform::NativeService {
public:
    // The names and an empty method table are all the bridge needs to register it; no method is
    // ever performed.
    std::string registrationName() const override { return "DeliveringService"; }
    std::string scriptName() const override { return "Delivering"; }
    std::vector<platform::ServiceMethod> methodTable() const override { return {}; }
    bool perform(const std::string&, const std::shared_ptr<platform::ServiceCall>&) override { return false; }
    // The dispatcher is built from the service it belongs to; the orphan case shows it evaluates
    // nothing until that service is registered with a bridge.
    call_service::ActionDispatcher dispatcher{*this};
};

class ActionDispatcherTest : public testing::Test {
protected:
    ActionDispatcherTest() {
        // Attaching the page and registering the service go through the main queue, as in the
        // program.
        queues->runOnMainQueue([this] {
            bridge->setWebView(view);
            bridge->registerPluginInstance(service);
        });
    }

    // Only evaluations with a completion are handler attempts; the flag script is evaluated
    // without one, as the activation case shows.
    std::vector<std::string> actionScripts() const {
        std::vector<std::string> scripts;
        for (const auto& evaluation : view->evaluations()) {
            if (evaluation.withCompletion) scripts.push_back(evaluation.script);
        }
        return scripts;
    }

    std::shared_ptr<test_support::FakeClockQueues> queues = test_support::FakeClockQueues::make();
    // Installs the fake main queue and queues as platform services for the test's lifetime, so
    // dispatcher work runs on the virtual clock.
    platform::ScopedPlatformServices installed{{.mainQueue = queues->mainQueue(), .queues = queues.get()}};
    std::shared_ptr<FakeWebView> view = std::make_shared<FakeWebView>(queues->mainQueue());
    std::shared_ptr<shell::WebBridgeImpl> bridge =
        std::make_shared<shell::WebBridgeImpl>(queues->makeSerialQueue("work"), [](const std::string&) {});
    std::shared_ptr<DeliveringService> service = std::make_shared<DeliveringService>();
};

TEST_F(ActionDispatcherTest, ScriptIsExactlyTheHandlerCallWithItsCompletionValue) {
    // Absent data becomes null; the trailing true or false is the completion value that decides
    // whether to retry.
    EXPECT_EQ(call_service::ActionDispatcher::actionScript("HANGUP", std::nullopt),
              "if (typeof window !== 'undefined' && typeof window.handleNotificationAction === 'function') {\n"
              "    window.handleNotificationAction('HANGUP', null);\n"
              "    true;\n"
              "} else {\n"
              "    false;\n"
              "}");
    // Present data is written as a double-quoted string literal.
    EXPECT_EQ(call_service::ActionDispatcher::actionScript("PLAY_DTMF", "12#"),
              "if (typeof window !== 'undefined' && typeof window.handleNotificationAction === 'function') {\n"
              "    window.handleNotificationAction('PLAY_DTMF', \"12#\");\n"
              "    true;\n"
              "} else {\n"
              "    false;\n"
              "}");
}

TEST_F(ActionDispatcherTest, DataReachesTheHandlerExactly) {
    // Quotes, backslashes, line breaks, the separator and non-BMP byte sequences, and empty data
    // must all reach the handler unchanged.
    const std::vector<std::string> cases = {
        "5",
        "it's",
        "back\\slash and \\' together",
        "line\nfeed and carriage\rreturn",
        "separators \xE2\x80\xA8 and \xE2\x80\xA9",
        "non-BMP \xF0\x9F\x93\x9E and accents \xC3\xA9",
        "",
        "\\",
        "'",
    };
    for (const auto& data : cases) {
        // All are queued before the queues run, so none is evaluated until runUntilIdle.
        service->dispatcher.deliverWebAction("PLAY_DTMF", data);
    }
    queues->runUntilIdle();
    std::vector<Received> expected;
    for (const auto& data : cases) expected.push_back({"PLAY_DTMF", data});
    EXPECT_EQ(view->received(), expected);
}

TEST_F(ActionDispatcherTest, MissingHandlerIsTriedSixTimesAtLeastATenthOfASecondApart) {
    view->setHandlerInstalled(false);
    std::vector<double> times;
    view->setResponder([&](const std::string&) {
        times.push_back(queues->now());
        // False is the completion value of the script's missing-handler branch.
        return FakeWebView::Outcome{platform::JsonValue(false), std::nullopt};
    });
    service->dispatcher.deliverWebAction("MUTE_CALL");
    // Ten seconds is far longer than the retries take, so the count shows the limit rather than
    // the time.
    queues->advance(platform::Seconds(10));

    ASSERT_EQ(times.size(), 6u);
    // The 1e-9 allows for floating-point error, so a gap of 0.1 measured as 0.0999999999 still
    // passes.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.1 - 1e-9);
    // Nothing stays scheduled after the sixth attempt.
    EXPECT_EQ(queues->pendingCount(), 0u);
}

TEST_F(ActionDispatcherTest, HandlerInstalledBetweenThirdAndFourthAttemptIsCalledOnce) {
    view->setHandlerInstalled(false);
    service->dispatcher.deliverWebAction("HOLD_CALL");
    // The first attempt runs at once; each of the two advances below lets one retry run, giving
    // three attempts.
    queues->runUntilIdle();
    queues->advance(platform::Seconds(0.1));
    queues->advance(platform::Seconds(0.1));
    ASSERT_EQ(actionScripts().size(), 3u);
    view->setHandlerInstalled(true);
    // The fourth attempt finds the handler, so no further attempt follows and the action arrives
    // once.
    queues->advance(platform::Seconds(5));

    EXPECT_EQ(actionScripts().size(), 4u);
    EXPECT_EQ(view->received(), (std::vector<Received>{{"HOLD_CALL", std::nullopt}}));
}

TEST_F(ActionDispatcherTest, OnlyAFalseCompletionValueLeadsToARetry) {
    struct Case {
        const char* name;
        FakeWebView::Outcome outcome;
        std::size_t evaluations;
    };
    // Only false retries: true, a non-Boolean value, no value and an evaluation error each end
    // delivery after one evaluation.
    const std::vector<Case> cases = {
        {"true", {platform::JsonValue(true), std::nullopt}, 1},
        {"non-Boolean", {platform::JsonValue("yes"), std::nullopt}, 1},
        {"no value", {std::nullopt, std::nullopt}, 1},
        {"evaluation error", {std::nullopt, platform::Error{"WebKit", 1, "TypeError"}}, 1},
        {"false", {platform::JsonValue(false), std::nullopt}, 6},
    };
    for (const auto& c : cases) {
        std::size_t evaluations = 0;
        // The counter is fresh for each case, so each delivery counts only its own evaluations.
        view->setResponder([&](const std::string&) {
            ++evaluations;
            return c.outcome;
        });
        service->dispatcher.deliverWebAction("UNMUTE_CALL");
        queues->advance(platform::Seconds(10));
        EXPECT_EQ(evaluations, c.evaluations) << c.name;
    }
}

TEST_F(ActionDispatcherTest, ThrowingHandlerIsNotRetried) {
    // A throwing handler gives an error rather than false, so delivery stops after one attempt.
    view->setHandlerThrows(true);
    service->dispatcher.deliverWebAction("ANSWER_CALL");
    queues->advance(platform::Seconds(10));
    EXPECT_EQ(actionScripts().size(), 1u);
}

TEST_F(ActionDispatcherTest, ActivationSetsTheFlagOnEveryAttemptBeforeTheActionScript) {
    view->setHandlerInstalled(false);
    service->dispatcher.deliverWebAction("AUDIO_SESSION_ACTIVATED");
    queues->advance(platform::Seconds(10));

    const auto evaluations = view->evaluations();
    // Six attempts, each a flag script without completion followed by the action script with one:
    // twelve evaluations.
    ASSERT_EQ(evaluations.size(), 12u);
    for (std::size_t i = 0; i < evaluations.size(); i += 2) {
        EXPECT_FALSE(evaluations[i].withCompletion);
        EXPECT_EQ(evaluations[i].script, call_service::ActionDispatcher::flagScript(true));
        EXPECT_TRUE(evaluations[i + 1].withCompletion);
    }
    EXPECT_EQ(view->audioSessionFlag(), true);
    // The handler was never installed, so the action itself never arrived.
    EXPECT_TRUE(view->received().empty());
}

TEST_F(ActionDispatcherTest, DeactivationClearsTheFlag) {
    service->dispatcher.deliverWebAction("AUDIO_SESSION_ACTIVATED");
    queues->runUntilIdle();
    EXPECT_EQ(view->audioSessionFlag(), true);
    service->dispatcher.deliverWebAction("AUDIO_SESSION_DEACTIVATED");
    queues->runUntilIdle();
    EXPECT_EQ(view->audioSessionFlag(), false);
    EXPECT_EQ(view->received(), (std::vector<Received>{{"AUDIO_SESSION_ACTIVATED", std::nullopt},
                                                       {"AUDIO_SESSION_DEACTIVATED", std::nullopt}}));
    // Each flag change appears once on the page console, in order.
    EXPECT_EQ(view->consoleLines(), (std::vector<std::string>{"callKitAudioSessionActive set to true",
                                                              "callKitAudioSessionActive set to false"}));
}

TEST_F(ActionDispatcherTest, OtherActionsLeaveTheFlagAlone) {
    service->dispatcher.deliverWebAction("HANGUP");
    queues->runUntilIdle();
    // Nullopt means no flag script was ever evaluated.
    EXPECT_EQ(view->audioSessionFlag(), std::nullopt);
}

TEST_F(ActionDispatcherTest, WithoutAWebViewNothingIsEvaluatedOrRetried) {
    // Detaching the page goes through the main queue, like the setup.
    queues->runOnMainQueue([this] { bridge->setWebView(nullptr); });
    service->dispatcher.deliverWebAction("AUDIO_SESSION_ACTIVATED");
    queues->advance(platform::Seconds(10));
    EXPECT_TRUE(view->evaluations().empty());
    // Nothing is left scheduled for a retry either.
    EXPECT_EQ(queues->pendingCount(), 0u);
}

TEST_F(ActionDispatcherTest, WithoutABridgeNothingIsEvaluated) {
    auto orphan = std::make_shared<DeliveringService>();
    // Never registered with the bridge, so the dispatcher has no page to evaluate on.
    orphan->dispatcher.deliverWebAction("HANGUP");
    queues->advance(platform::Seconds(10));
    EXPECT_TRUE(view->evaluations().empty());
}

TEST_F(ActionDispatcherTest, DeliveryRunsOnTheMainQueueEvenFromTheMainQueue) {
    queues->mainQueue()->async([&] {
        service->dispatcher.deliverWebAction("HANGUP");
        // Even when called on the main queue, delivery is queued rather than run inline.
        EXPECT_TRUE(view->evaluations().empty());
    });
    queues->runUntilIdle();
    EXPECT_EQ(view->received().size(), 1u);
}

TEST_F(ActionDispatcherTest, ActionsDeliveredFirstTimeArriveInSendingOrder) {
    service->dispatcher.deliverWebAction("ANSWER_CALL");
    service->dispatcher.deliverWebAction("PLAY_DTMF", "1");
    service->dispatcher.deliverWebAction("HANGUP");
    queues->runUntilIdle();
    // Actions that succeed on their first attempt reach the handler in the order they were sent.
    EXPECT_EQ(view->received(), (std::vector<Received>{{"ANSWER_CALL", std::nullopt},
                                                       {"PLAY_DTMF", "1"},
                                                       {"HANGUP", std::nullopt}}));
}

TEST_F(ActionDispatcherTest, ADeliveryKeepsTheServiceAliveUntilItEnds) {
    std::weak_ptr<DeliveringService> watched = service;
    service->dispatcher.deliverWebAction("HANGUP");
    // The delivery in flight holds the service; the reference is released only when the queue runs
    // it.
    bridge.reset();  // the bridge held the only other reference
    service.reset();
    EXPECT_FALSE(watched.expired());
    queues->runUntilIdle();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
