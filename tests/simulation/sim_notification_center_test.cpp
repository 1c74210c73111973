/*
 * Tests the simulated notification center: authorization answers, kept categories, pending and
 * delivered notifications, logged withdrawals, and user responses handed to the delegate. The
 * fixture installs fake clock queues as platform services and registers one INCOMING_CALL category
 * with Answer and Decline actions. It also attaches a delegate that records each action and
 * whether it ran on the main queue, and calls the completion handler a chosen number of times.
 * Asynchronous results appear only after queues->runUntilIdle(), which the tests call before
 * checking them. Further tests cover the history cap and the responses the center refuses with a
 * message.
 */
#include "simulation/sim_notification_center.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/platform.h"
#include "simulation/sim_action_log.h"
#include "tests/fakes/fake_clock_queues.h"

namespace test_support {
namespace {

using platform::UNNotificationRequest;
using simulation::AuthorizationAnswer;
using simulation::NotificationWithdrawal;
using simulation::SimNotificationCenter;

// Notes each response; calls the completion handler as often as told.
class RecordingNotificationDelegate : public platform::UNUserNotificationCenterDelegate {
public:
    explicit RecordingNotificationDelegate(std::shared_ptr<platform::DispatchQueue> main) : main(std::move(main)) {}

    void didReceiveNotificationResponse(platform::UNUserNotificationCenter&, const platform::UNNotificationResponse& r,
                                        std::function<void()> completionHandler) override {
        actions.push_back(r.actionIdentifier);
        // Records whether the delegate was invoked on the main queue it was given.
        onMainQueue = main->isCurrent();
        // Calling the handler a configurable number of times, including zero or twice, lets the
        // center's per-response handler count be checked.
        for (int i = 0; i < handlerCallsToMake; ++i) completionHandler();
    }

    std::shared_ptr<platform::DispatchQueue> main;
    int handlerCallsToMake = 1;
    std::vector<std::string> actions;
    bool onMainQueue = false;
};

class SimNotifications : public ::testing::Test {
protected:
    SimNotifications() {
        center->setDelegate(delegate);
        center->setNotificationCategories({{"INCOMING_CALL",
                                            {{"ANSWER_CALL", "Answer", platform::UNNotificationActionOptionForeground},
                                             {"DECLINE_CALL", "Decline", platform::UNNotificationActionOptionDestructive}},
                                            {},
                                            0}});
    }

    // The category identifier matches the one the fixture registers, so responses to this request
    // can find that category's actions.
    static UNNotificationRequest incoming(const std::string& id = "INCOMING_CALL_NOTIFICATION") {
        return {id, {"Incoming call", "Ada", "INCOMING_CALL"}};
    }

    // Adds the request without a completion and delivers it at once, so the notification is shown
    // and can be responded to.
    void show(const UNNotificationRequest& request) {
        center->add(request, {});
        center->deliverPending();
    }

    // Members initialize in declaration order, so queues exists before installed reads it, and the
    // services are installed before the center and the delegate are made.
    std::shared_ptr<test_support::FakeClockQueues> queues = test_support::FakeClockQueues::make();
    platform::ScopedPlatformServices installed{
        platform::PlatformServices{.mainQueue = queues->mainQueue(), .queues = queues.get()}};
    std::shared_ptr<SimNotificationCenter> center = SimNotificationCenter::make();
    std::shared_ptr<RecordingNotificationDelegate> delegate =
        std::make_shared<RecordingNotificationDelegate>(queues->mainQueue());
};

struct AuthorizationCase {
    const char* name;
    AuthorizationAnswer answer;
    bool granted;
    std::optional<std::string> error;
};

void PrintTo(const AuthorizationCase& c, std::ostream* os) { *os << c.name; }

class Authorization : public SimNotifications, public ::testing::WithParamInterface<AuthorizationCase> {};

TEST_P(Authorization, AnswersAsConfiguredOnTheCentersQueue) {
    const AuthorizationCase& c = GetParam();
    center->answerAuthorizationWith(c.answer, c.error.value_or(""));
    int answers = 0;
    // Starts at the opposite of the expected value, so the check below proves the callback wrote
    // it.
    bool granted = !c.granted;
    bool onCenterQueue = false;
    std::optional<platform::Error> error;
    const unsigned options = platform::UNAuthorizationOptionAlert | platform::UNAuthorizationOptionSound;
    center->requestAuthorization(options, [&](bool g, std::optional<platform::Error> e) {
        ++answers;
        granted = g;
        error = std::move(e);
        // Recorded inside the callback, where the center's queue must be the current queue.
        onCenterQueue = center->queue()->isCurrent();
    });
    EXPECT_EQ(answers, 0);  // never synchronously
    queues->runUntilIdle();

    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(onCenterQueue);
    EXPECT_EQ(granted, c.granted);
    EXPECT_EQ(error.has_value(), c.error.has_value());
    // Descriptions are compared only when both exist; a mismatch in whether an error is present
    // already fails the check above.
    if (c.error && error) {
        EXPECT_EQ(error->localizedDescription, *c.error);
    }
    // The center records the options of each authorization request, and here there is exactly one.
    EXPECT_EQ(center->authorizationRequests(), std::vector<unsigned>{options});
}

INSTANTIATE_TEST_SUITE_P(Answers, Authorization,
                         ::testing::Values(AuthorizationCase{"Granted", AuthorizationAnswer::granted, true, {}},
                                           AuthorizationCase{"Denied", AuthorizationAnswer::denied, false, {}},
                                           AuthorizationCase{"Error", AuthorizationAnswer::error, false,
                                                             "Notifications are not allowed for this application"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimNotifications, KeepsTheRegisteredCategories) {
    const auto categories = center->categories();
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].identifier, "INCOMING_CALL");
    ASSERT_EQ(categories[0].actions.size(), 2u);
    EXPECT_EQ(categories[0].actions[1].title, "Decline");
}

TEST_F(SimNotifications, AddedRequestIsPendingUntilDeliveredAndCompletesOnTheCentersQueue) {
    int completions = 0;
    bool onCenterQueue = false;
    center->add(incoming(), [&](std::optional<platform::Error> error) {
        ++completions;
        EXPECT_FALSE(error);
        onCenterQueue = center->queue()->isCurrent();
    });
    center->add(incoming(), {});  // same identifier: replaces
    queues->runUntilIdle();
    // Only the first add carried a completion, so there is one completion; the replacing add
    // leaves a single pending request.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(onCenterQueue);
    EXPECT_EQ(center->pending().size(), 1u);
    EXPECT_TRUE(center->delivered().empty());

    // deliverPending returns how many requests it moved from pending to delivered.
    EXPECT_EQ(center->deliverPending(), 1u);
    EXPECT_TRUE(center->pending().empty());
    ASSERT_EQ(center->delivered().size(), 1u);
    EXPECT_EQ(center->delivered()[0].identifier, "INCOMING_CALL_NOTIFICATION");
}

TEST_F(SimNotifications, WithdrawalRemovesOnlyItsKindAndIsLoggedEvenWhenNothingMatches) {
    show(incoming("A"));
    center->add(incoming("B"), {});
    // B is only pending and A is only delivered, so neither of these calls removes anything, yet
    // each is logged with its identifiers as given, including the unknown "absent".
    center->removeDeliveredNotifications({"B", "absent"});
    center->removePendingNotificationRequests({"A"});
    EXPECT_EQ(center->delivered().size(), 1u);
    EXPECT_EQ(center->pending().size(), 1u);

    center->removeDeliveredNotifications({"A"});
    center->removePendingNotificationRequests({"B"});
    EXPECT_TRUE(center->delivered().empty());
    EXPECT_TRUE(center->pending().empty());
    EXPECT_EQ(center->withdrawals(), (std::vector<NotificationWithdrawal>{
                                         {NotificationWithdrawal::Kind::delivered, {"B", "absent"}},
                                         {NotificationWithdrawal::Kind::pending, {"A"}},
                                         {NotificationWithdrawal::Kind::delivered, {"A"}},
                                         {NotificationWithdrawal::Kind::pending, {"B"}},
                                     }));
}

TEST_F(SimNotifications, ResponseReachesTheDelegateOnTheMainQueueAndCountsHandlerCalls) {
    show(incoming());
    // respond returns no refusal, but the delegate is reached later, through the main queue.
    EXPECT_FALSE(center->respond("INCOMING_CALL_NOTIFICATION", "ANSWER_CALL"));
    EXPECT_TRUE(delegate->actions.empty());  // delivered later, on the main queue
    queues->runUntilIdle();

    EXPECT_EQ(delegate->actions, std::vector<std::string>{"ANSWER_CALL"});
    EXPECT_TRUE(delegate->onMainQueue);
    EXPECT_TRUE(center->delivered().empty());  // choosing an action takes the notification away
    ASSERT_EQ(center->responses().size(), 1u);
    // Counts the single handler call made under the delegate's default of handlerCallsToMake = 1.
    EXPECT_EQ(center->responses()[0].handlerCalls, 1);
    EXPECT_EQ(center->responses()[0].response.request.identifier, "INCOMING_CALL_NOTIFICATION");
}

TEST_F(SimNotifications, HandlerCountShowsADelegateThatCallsItTwiceOrNever) {
    delegate->handlerCallsToMake = 2;
    // This respond overload takes the request itself; the request was never shown, and the
    // response is still accepted.
    EXPECT_FALSE(center->respond(incoming(), "DECLINE_CALL"));
    queues->runUntilIdle();
    delegate->handlerCallsToMake = 0;
    EXPECT_FALSE(center->respond(incoming(), platform::UNNotificationDefaultActionIdentifier));
    queues->runUntilIdle();
    const auto responses = center->responses();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].handlerCalls, 2);
    EXPECT_EQ(responses[1].handlerCalls, 0);
}

// A run of thousands of calls keeps the latest of each history only, the
// newest last, as the rest of the simulated phone does.
TEST_F(SimNotifications, EachHistoryKeepsOnlyTheLatest) {
    // Each round logs two withdrawals, one authorization request and one response. If keptHistory
    // were 10, made would be 60, giving 120 withdrawals; the last 10 come from rounds N55 to N59,
    // so the oldest kept withdrawal is the delivered one for N55, that is, 60 - 10 / 2. The oldest
    // kept request would be 50 and the oldest kept response N50.
    const std::size_t made = simulation::keptHistory + 50;
    for (std::size_t i = 0; i < made; ++i) {
        const std::string id = "N" + std::to_string(i);
        center->removeDeliveredNotifications({id});
        center->removePendingNotificationRequests({id});
        center->requestAuthorization(static_cast<unsigned>(i), {});
        EXPECT_FALSE(center->respond(incoming(id), "ANSWER_CALL"));
    }
    queues->runUntilIdle();
    const std::string last = "N" + std::to_string(made - 1);
    const auto withdrawals = center->withdrawals();
    ASSERT_EQ(withdrawals.size(), simulation::keptHistory);
    EXPECT_EQ(withdrawals.back(), (NotificationWithdrawal{NotificationWithdrawal::Kind::pending, {last}}));
    EXPECT_EQ(withdrawals.front().identifiers, std::vector<std::string>{"N" + std::to_string(made - simulation::keptHistory / 2)});
    const auto requests = center->authorizationRequests();
    ASSERT_EQ(requests.size(), simulation::keptHistory);
    EXPECT_EQ(requests.front(), made - simulation::keptHistory);
    EXPECT_EQ(requests.back(), made - 1);
    const auto responses = center->responses();
    ASSERT_EQ(responses.size(), simulation::keptHistory);
    EXPECT_EQ(responses.front().response.request.identifier, "N" + std::to_string(made - simulation::keptHistory));
    EXPECT_EQ(responses.back().response.request.identifier, last);
    EXPECT_EQ(responses.back().handlerCalls, 1);  // the kept records still count the delegate's calls
    // The delegate still heard every response, even though only the latest are kept in the record.
    EXPECT_EQ(delegate->actions.size(), made);
}

TEST_F(SimNotifications, ResponsesTheSystemWouldNotOfferAreRefused) {
    show(incoming());
    // Each refusal names why the system would not offer the response; none of these refused
    // responses reaches the delegate or adds to the recorded responses.
    EXPECT_EQ(center->respond("OTHER", "ANSWER_CALL"), "No notification \"OTHER\" is shown");
    EXPECT_EQ(center->respond("INCOMING_CALL_NOTIFICATION", "CALL_BACK"),
              "The category \"INCOMING_CALL\" has no action \"CALL_BACK\"");
    // The INCOMING_CALL category, as the fixture registers it, does not accept a dismiss response.
    EXPECT_EQ(center->respond(incoming(), platform::UNNotificationDismissActionIdentifier),
              "The category \"INCOMING_CALL\" does not report dismissal");
    EXPECT_EQ(center->respond(UNNotificationRequest{"X", {"t", "b", "CHAT"}}, "ANSWER_CALL"),
              "No category \"CHAT\" is registered");
    // Dropping the test's pointer to the delegate leaves the center without one, so it refuses the
    // response.
    delegate.reset();
    EXPECT_EQ(center->respond(incoming(), "ANSWER_CALL"), "The notification center has no delegate");
    queues->runUntilIdle();
    EXPECT_TRUE(center->responses().empty());
    // Because every response here was refused, the shown notification stays delivered.
    EXPECT_EQ(center->delivered().size(), 1u);
}

}  // namespace
}  // namespace test_support
