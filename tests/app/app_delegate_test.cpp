/*
 * Tests the app delegate against the simulated host. Launch registers one notification category
 * and asks for authorization, and the authorization answer is printed as a single line.
 * Notification actions reach the page script once and are logged on the timeline, and the
 * completion handler runs exactly once, before any page work. A parameterized suite removes one
 * link of the path from delegate to page in turn and checks that actions are then dropped without
 * output. The last test hands opened URLs and browsing activities to the shell's forwarder.
 */
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "platform/timeline.h"
#include "tests/app/application_host_fixture.h"

namespace {

using test_support::ApplicationHostTest;

// The exact script the page is expected to evaluate for ANSWER_CALL. It checks for the page's
// handler before calling it and yields false when the handler is absent.
const std::string answerScript =
    "if (typeof window !== 'undefined' && typeof window.handleNotificationAction === 'function') { "
    "window.handleNotificationAction('ANSWER_CALL', null); true; } else { console.log('handleNotificationAction not "
    "available, action: ' + 'ANSWER_CALL'); false; }";

// The run's timeline, as the events recorded on it.
struct RecordedTimeline final : platform::Timeline {
    // Only events of the action kind are kept; other kinds are dropped.
    std::vector<platform::JsonValue> actions;
    void record(std::string_view kind, platform::JsonValue fields, const std::optional<platform::UUID>&) override {
        if (kind == platform::timelinekind::action) actions.push_back(std::move(fields));
    }
    void recordSpan(std::string_view kind, platform::JsonValue fields, const std::optional<platform::UUID>& uuid,
                    std::chrono::steady_clock::time_point) override {
        // Spans are tagged and routed through record, which is why the expected action fields
        // below include span set to true.
        fields["span"] = true;
        record(kind, std::move(fields), uuid);
    }
};

// Uses the category registered at launch, so respond's category check finds it; every other field
// keeps its default.
platform::UNNotificationRequest incomingCallNotification() {
    platform::UNNotificationRequest request;
    request.identifier = "INCOMING_CALL_NOTIFICATION";
    request.content.categoryIdentifier = "INCOMING_CALL";
    return request;
}

TEST_F(ApplicationHostTest, LaunchRegistersTheIncomingCallCategoryAndAsksForAuthorization) {
    startCapture();
    EXPECT_TRUE(application.delegate()->applicationDidFinishLaunching(application, {}));
    // The answer comes later, on the center's queue, and launch does not wait for it.
    EXPECT_TRUE(output().empty());
    // A fresh capture isolates the line printed when the queued authorization completion runs.
    startCapture();
    queues->runUntilIdle();
    EXPECT_EQ(output(), std::vector<std::string>{"Notification authorization granted: true"});

    // Launch installs the app delegate on the center, which respond needs in the later tests.
    EXPECT_TRUE(notifications->hasDelegate());
    const auto categories = notifications->categories();
    ASSERT_EQ(categories.size(), 1u);
    const auto& category = categories[0];
    EXPECT_EQ(category.identifier, "INCOMING_CALL");
    EXPECT_TRUE(category.intentIdentifiers.empty());
    EXPECT_EQ(category.options, 1u);
    ASSERT_EQ(category.actions.size(), 2u);
    EXPECT_EQ(category.actions[0].identifier, "ANSWER_CALL");
    EXPECT_EQ(category.actions[0].title, "Answer");
    EXPECT_EQ(category.actions[0].options, 4u);
    EXPECT_EQ(category.actions[1].identifier, "DECLINE_CALL");
    EXPECT_EQ(category.actions[1].title, "Decline");
    EXPECT_EQ(category.actions[1].options, 2u);
    EXPECT_EQ(notifications->authorizationRequests(), std::vector<unsigned>{23});
}

TEST_F(ApplicationHostTest, TheAuthorizationAnswerIsWrittenAsOneLine) {
    struct Case {
        simulation::AuthorizationAnswer answer;
        std::string errorText;
        std::string line;
    };
    // In the error case the line carries the error's domain, code and description, with the
    // description repeated as the localized description.
    const std::vector<Case> cases = {
        {simulation::AuthorizationAnswer::granted, "", "Notification authorization granted: true"},
        {simulation::AuthorizationAnswer::denied, "", "Notification authorization granted: false"},
        {simulation::AuthorizationAnswer::error, "Notifications are not allowed for this application",
         "Notification authorization error: Error Domain=UNErrorDomain Code=1 \"Notifications are not allowed for "
         "this application\" UserInfo={NSLocalizedDescription=Notifications are not allowed for this application}"},
    };
    for (const auto& c : cases) {
        // The answer is set before each launch, and each launch asks again, so every case sees its
        // own answer.
        notifications->answerAuthorizationWith(c.answer, c.errorText);
        startCapture();
        application.delegate()->applicationDidFinishLaunching(application, {});
        queues->runUntilIdle();
        EXPECT_EQ(output(), std::vector<std::string>{c.line});
    }
}

TEST_F(ApplicationHostTest, AnswerAndDeclineChosenOnANotificationReachThePageOnce) {
    RecordedTimeline timeline;
    // The current services are copied and only the timeline is swapped in, for the scope of this
    // test.
    platform::PlatformServices services = platform::services();
    services.timeline = &timeline;
    const platform::ScopedPlatformServices withTimeline(services);
    launch();
    // Drains the launch output so the final check sees only what the actions print.
    output();
    struct Case {
        std::string actionIdentifier;
        bool handlerInstalled;
        std::optional<std::string> delivered;
        // The action on the timeline: its outcome, none when nothing was delivered.
        std::optional<std::string> outcome;
    };
    // The default and dismiss actions pass respond's checks but leave the page and timeline
    // untouched.
    const std::vector<Case> cases = {
        {"ANSWER_CALL", true, "ANSWER_CALL", "delivered"},
        {"DECLINE_CALL", true, "DECLINE_CALL", "delivered"},
        // One shot: the page that has no handler yet never gets it.
        {"ANSWER_CALL", false, std::nullopt, "given up"},
        {platform::UNNotificationDefaultActionIdentifier, true, std::nullopt, std::nullopt},
        {platform::UNNotificationDismissActionIdentifier, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        page().setHandlerInstalled(c.handlerInstalled);
        // Before-counts turn each check into a delta, since the page and the timeline accumulate
        // across cases.
        const auto before = page().evaluations().size();
        const auto receivedBefore = page().received().size();
        const auto actionsBefore = timeline.actions.size();
        // The request overload is used, so the same notification can be answered in every case
        // without delivering it first.
        const auto refusal = notifications->respond(incomingCallNotification(), c.actionIdentifier);
        ASSERT_FALSE(refusal) << *refusal;
        queues->runUntilIdle();
        const auto evaluations = page().evaluations();
        // Every action sent toward the page, delivered or not, costs exactly one script
        // evaluation, made with a completion.
        ASSERT_EQ(evaluations.size() - before, c.outcome ? 1u : 0u) << c.actionIdentifier;
        ASSERT_EQ(page().received().size() - receivedBefore, c.delivered ? 1u : 0u) << c.actionIdentifier;
        if (c.delivered) {
            EXPECT_EQ(page().received().back(), (test_support::FakeWebView::Received{*c.delivered, std::nullopt}));
        }
        ASSERT_EQ(timeline.actions.size() - actionsBefore, c.outcome ? 1u : 0u) << c.actionIdentifier;
        if (c.outcome) {
            EXPECT_TRUE(evaluations.back().withCompletion);
            EXPECT_EQ(timeline.actions.back(), (platform::JsonValue{{"action", c.actionIdentifier},
                                                                    {"attempt", 0},
                                                                    {"outcome", *c.outcome},
                                                                    {"via", "notification"},
                                                                    {"span", true}}));
        }
        // The app calls the completion handler once for every response, including those it
        // ignores.
        EXPECT_EQ(notifications->responses().back().handlerCalls, 1) << c.actionIdentifier;
    }
    // The first evaluation comes from the first case, an answer.
    EXPECT_EQ(page().evaluations().front().script, answerScript);
    EXPECT_TRUE(output().empty());
}

TEST_F(ApplicationHostTest, TheNotificationCompletionRunsBeforeTheDeliveryAndOnlyOnce) {
    launch();
    output();
    auto delegate = std::dynamic_pointer_cast<platform::UNUserNotificationCenterDelegate>(application.delegate());
    int completions = 0;
    // 99 marks a completion that never ran; a recorded 0 shows the completion ran before any
    // script was evaluated.
    std::size_t evaluationsAtCompletion = 99;
    delegate->didReceiveNotificationResponse(*notifications, {"ANSWER_CALL", incomingCallNotification()}, [&] {
        ++completions;
        evaluationsAtCompletion = page().evaluations().size();
    });
    // The completion has already run synchronously, before the queues are drained.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(evaluationsAtCompletion, 0u);
    queues->runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(page().evaluations().size(), 1u);
}

// A view controller that is not the shell's, for a storyboard to start with.
const platform::NSClassRegistration<platform::UIViewController> plainViewController("PlainViewController");

// Each value names the link in the chain from app delegate to page that a case takes away.
enum class MissingPath { applicationWindow, bridgeViewController, bridge };

class NotificationActionWithoutAPath : public ApplicationHostTest, public ::testing::WithParamInterface<MissingPath> {};

// Whichever link is missing, the action is dropped with no output, the completion still runs once,
// and no page evaluates a script.
TEST_P(NotificationActionWithoutAPath, IsDroppedSilently) {
    switch (GetParam()) {
        case MissingPath::applicationWindow:
            // Without a main storyboard nothing hands the delegate a window.
            configuration.mainStoryboardName.reset();
            break;
        case MissingPath::bridgeViewController:
            host.storyboards["Main"] = "PlainViewController";
            break;
        case MissingPath::bridge:
            host.bridgedWebViewAvailable = false;
            break;
    }
    launch();
    output();
    // Only the missing-storyboard case leaves the delegate without a window.
    EXPECT_EQ(application.delegate()->window() != nullptr, GetParam() != MissingPath::applicationWindow);
    auto delegate = std::dynamic_pointer_cast<platform::UNUserNotificationCenterDelegate>(application.delegate());
    int completions = 0;
    startCapture();
    delegate->didReceiveNotificationResponse(*notifications, {"DECLINE_CALL", incomingCallNotification()},
                                             [&] { ++completions; });
    queues->runUntilIdle();
    EXPECT_TRUE(output().empty());
    EXPECT_EQ(completions, 1);
    // Checks every web view the host made, not just the bridged one.
    for (const auto& shell : host.webViews) EXPECT_TRUE(shell.page->evaluations().empty());
}

// The name function gives each instantiation a readable test name; the fallback covers values
// outside the enumeration.
INSTANTIATE_TEST_SUITE_P(Paths, NotificationActionWithoutAPath,
                         ::testing::Values(MissingPath::applicationWindow, MissingPath::bridgeViewController,
                                           MissingPath::bridge),
                         [](const ::testing::TestParamInfo<MissingPath>& info) {
                             switch (info.param) {
                                 case MissingPath::applicationWindow: return "NoApplicationWindow";
                                 case MissingPath::bridgeViewController: return "RootIsNotTheBridgeViewController";
                                 case MissingPath::bridge: return "NoBridge";
                             }
                             return "Unknown";
                         });

TEST_F(ApplicationHostTest, OpenedURLsAndWebBrowsingActivitiesGoToTheShellsForwarder) {
    auto& delegate = *application.delegate();
    // An opened URL is accepted and forwarded unchanged.
    EXPECT_TRUE(delegate.applicationOpenURL(application, {"dornavix://call/+15550100"}, {}));
    EXPECT_EQ(host.forwarder.lastURL(), platform::URL{"dornavix://call/+15550100"});

    struct Case {
        platform::NSUserActivity activity;
        bool accepted;
    };
    // Only a web-browsing activity that carries a URL is accepted; one without a URL, or of
    // another type, is refused.
    const std::vector<Case> cases = {
        {{platform::NSUserActivityTypeBrowsingWeb, platform::URL{"https://dornavix.com/call"}}, true},
        {{platform::NSUserActivityTypeBrowsingWeb, std::nullopt}, false},
        {{"com.dornavix.phone.dial", platform::URL{"https://dornavix.com/other"}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(delegate.applicationContinueUserActivity(application, c.activity, [](auto) {}), c.accepted)
            << c.activity.activityType;
    }
    // The refused activities did not reach the forwarder, so the last URL is still the accepted
    // one.
    EXPECT_EQ(host.forwarder.lastURL(), platform::URL{"https://dornavix.com/call"});
}

}  // namespace
