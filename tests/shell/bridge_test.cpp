/*
 * Checks shell::Bridge with a recording service, EchoService. Registering attaches the bridge,
 * loads the service and reports its script name and method count to the exposure listener. Calls
 * sent through handleCall are only queued, and they run on the work queue when the fake queues are
 * drained with runUntilIdle. Answers go to a vector for each call, while refused or repeated
 * answers show up as lines on the console callback the fixture collects. Each test gets a fresh
 * fixture, so registrations, console lines and exposures never carry over between tests.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/fakes/fake_web_view.h"

namespace {

// A service that records what reaches it and answers as told.
class EchoService : public platform::NativeService {
public:
    explicit EchoService(std::string identity) : identity(std::move(identity)) {}
    std::string registrationName() const override { return identity; }
    std::string scriptName() const override { return "Echo"; }
    // Three methods are in the table, so registration should expose a count of 3. "hidden" is
    // handled by perform but left out of the table, so a test can check that the table, not
    // perform, decides what is delivered.
    std::vector<platform::ServiceMethod> methodTable() const override { return {{"echo", "promise"}, {"fail", "promise"}, {"twice", "promise"}}; }
    void load() override {
        // Records whether bridge() was already set when load ran, which shows that attaching comes
        // before loading.
        loadedWithBridge = static_cast<bool>(bridge());
        ++loads;
    }
    // Returns false for a method it does not know. Every known method answers before returning,
    // and "twice" answers two times to exercise the bridge's one-answer rule.
    bool perform(const std::string& method, const std::shared_ptr<platform::ServiceCall>& call) override {
        performed.push_back(method);
        // Records, for each call, whether it ran on the queue the test gave it. This is always
        // false when no workQueue was set.
        onWorkQueue.push_back(workQueue && workQueue->isCurrent());
        if (method == "echo") call->resolve(call->options());
        else if (method == "fail") call->reject("it failed");
        else if (method == "twice") {
            call->resolve({{"first", true}});
            call->reject("second");
        } else if (method == "hidden") call->resolve({});
        else return false;
        return true;
    }

    std::string identity;
    std::shared_ptr<platform::DispatchQueue> workQueue;
    int loads = 0;
    bool loadedWithBridge = false;
    std::vector<std::string> performed;
    std::vector<bool> onWorkQueue;
};

class BridgeTest : public testing::Test {
protected:
    BridgeTest() {
        // Collects each exposure as a pair of script name and method count, for example ("Echo",
        // 3) for EchoService.
        bridge->setExposureListener([this](const std::string& name, const std::vector<platform::ServiceMethod>& methods) {
            exposed.emplace_back(name, methods.size());
        });
    }

    // Sends a call and collects its answers.
    std::shared_ptr<std::vector<shell::CallAnswer>> send(const std::string& method, platform::JsonValue options = platform::JsonValue::object()) {
        // The vector is shared with the answer callback because answers arrive only when the
        // queues run, which is after send has returned.
        auto answers = std::make_shared<std::vector<shell::CallAnswer>>();
        bridge->handleCall({"Echo", method, std::move(options), [answers](shell::CallAnswer a) { answers->push_back(std::move(a)); }});
        return answers;
    }

    std::shared_ptr<fakes::FakeClockQueues> queues = fakes::FakeClockQueues::make();
    // Installs the fake queues as the platform's main queue and queue source for the fixture's
    // lifetime. It is declared after queues, so it is built from them and torn down before them.
    platform::ScopedPlatformServices installed{{.mainQueue = queues->mainQueue(), .queues = queues.get()}};
    std::shared_ptr<platform::DispatchQueue> workQueue = queues->makeSerialQueue("work");
    std::vector<std::string> console;
    // Every line the bridge writes to the console lands in console, and the tests read it to see
    // what was refused or noted.
    std::shared_ptr<shell::Bridge> bridge =
        std::make_shared<shell::Bridge>(workQueue, [this](const std::string& line) { console.push_back(line); });
    std::vector<std::pair<std::string, std::size_t>> exposed;
};

TEST_F(BridgeTest, RegistrationAttachesLoadsAndExposesTheMethods) {
    auto service = std::make_shared<EchoService>("first");
    bridge->registerPluginInstance(service);
    EXPECT_EQ(service->loads, 1);
    EXPECT_TRUE(service->loadedWithBridge);
    EXPECT_EQ(service->bridge(), bridge);
    EXPECT_EQ(exposed, (std::vector<std::pair<std::string, std::size_t>>{{"Echo", 3}}));
    EXPECT_TRUE(console.empty());
}

TEST_F(BridgeTest, SecondRegistrationUnderTheSameNameReplacesTheFirst) {
    auto first = std::make_shared<EchoService>("first");
    auto second = std::make_shared<EchoService>("second");
    bridge->registerPluginInstance(first);
    bridge->registerPluginInstance(second);
    // The replacement is noted once on the console, naming the script name both services share.
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("Echo"), std::string::npos);

    send("echo");
    // handleCall only queues the work, and draining the fake queues is what runs it.
    queues->runUntilIdle();
    EXPECT_TRUE(first->performed.empty());
    EXPECT_EQ(second->performed, std::vector<std::string>{"echo"});
}

TEST_F(BridgeTest, CallsRunOnTheWorkQueueInArrivalOrderAndAnswerAsTheServiceSays) {
    auto service = std::make_shared<EchoService>("only");
    service->workQueue = workQueue;
    bridge->registerPluginInstance(service);
    auto echoed = send("echo", {{"n", 1}});
    auto failed = send("fail");
    auto again = send("echo", {{"n", 2}});
    EXPECT_TRUE(service->performed.empty());  // nothing runs on the caller's thread
    queues->runUntilIdle();

    EXPECT_EQ(service->performed, (std::vector<std::string>{"echo", "fail", "echo"}));
    EXPECT_EQ(service->onWorkQueue, (std::vector<bool>{true, true, true}));
    ASSERT_EQ(echoed->size(), 1u);
    EXPECT_TRUE((*echoed)[0].resolved);
    EXPECT_EQ((*echoed)[0].result, (platform::JsonValue{{"n", 1}}));
    ASSERT_EQ(failed->size(), 1u);
    EXPECT_FALSE((*failed)[0].resolved);
    EXPECT_EQ((*failed)[0].message, "it failed");
    // Only the count is checked for the second echo, since the order check above already ties it
    // to the third call.
    ASSERT_EQ(again->size(), 1u);
}

TEST_F(BridgeTest, MethodsOutsideTheTableAreNotDelivered) {
    auto service = std::make_shared<EchoService>("only");
    bridge->registerPluginInstance(service);
    auto hidden = send("hidden");
    // No service is registered under this script name, so the call must be refused with no answer
    // at all; ADD_FAILURE trips if one arrives.
    bridge->handleCall({"Nobody", "echo", platform::JsonValue::object(), [](shell::CallAnswer) { ADD_FAILURE(); }});
    queues->runUntilIdle();
    EXPECT_TRUE(service->performed.empty());
    EXPECT_TRUE(hidden->empty());
    // The console gets one line per refused call, in the order the calls were sent.
    ASSERT_EQ(console.size(), 2u);
    EXPECT_NE(console[0].find("hidden"), std::string::npos);
    EXPECT_NE(console[1].find("Nobody"), std::string::npos);
}

TEST_F(BridgeTest, ASecondAnswerIsIgnoredAndNoted) {
    bridge->registerPluginInstance(std::make_shared<EchoService>("only"));
    // The service resolves and then rejects. Only the first answer reaches the caller, and the
    // second becomes a console line.
    auto answers = send("twice");
    queues->runUntilIdle();
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_TRUE((*answers)[0].resolved);
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("more than once"), std::string::npos);
}

TEST_F(BridgeTest, WebViewIsWhatTheHostSet) {
    // A new bridge has no web view until the host sets one.
    EXPECT_EQ(bridge->webView(), nullptr);
    auto view = std::make_shared<fakes::FakeWebView>(queues->mainQueue());
    bridge->setWebView(view);
    EXPECT_EQ(bridge->webView(), view);
}

}  // namespace
