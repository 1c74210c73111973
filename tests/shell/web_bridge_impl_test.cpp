/*
 * Tests shell::WebBridgeImpl, which takes registrations, runs each call on a serial work queue and
 * counts the calls handed to services that are still unanswered. The fixture tests run everything
 * on fake clock queues: they register through runOnMainQueue and drain with runUntilIdle. They
 * check delivery order, the one-answer rule, services that throw or drop a call, and the console
 * lines each case writes. The threaded tests use a real worker thread and a main queue that runs
 * work at once, so registration, calls and destruction really overlap. A child-process test checks
 * that console lines from several threads stay whole.
 */
#include "shell/web_bridge_impl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "shell/bridge_service_call.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/fakes/fake_web_view.h"
#include "tests/support/run_in_child.h"

namespace {

// A service that records what reaches it and answers as told.
class EchoService : public platform::NativeService {
public:
    explicit EchoService(std::string identity) : identity(std::move(identity)) {}
    std::string registrationName() const override { return identity; }
    std::string scriptName() const override { return "Echo"; }
    // Eight methods are in the table, so registration should expose a count of 8. "hidden" is
    // handled by perform but left out of the table.
    std::vector<platform::ServiceMethod> methodTable() const override {
        return {{"echo", "promise"},   {"fail", "promise"},  {"twice", "promise"},         {"throws", "promise"},
                {"throwsInt", "promise"}, {"drops", "promise"}, {"answersThenThrows", "promise"}, {"keeps", "promise"}};
    }
    void load() override {
        loadedWithBridge = static_cast<bool>(bridge());
        ++loads;
    }
    // Each known method shows one way a service can end a call: answer once, answer twice, throw a
    // standard exception or an int, or answer and then throw. It can also keep the call in kept to
    // answer later, or return from "drops" without answering or keeping it.
    bool perform(const std::string& method, const std::shared_ptr<platform::ServiceCall>& call) override {
        performed.push_back(method);
        onWorkQueue.push_back(workQueue && workQueue->isCurrent());
        if (method == "echo") call->resolve(call->options());
        else if (method == "fail") call->reject("it failed");
        else if (method == "twice") {
            call->resolve({{"first", true}});
            call->reject("second");
        } else if (method == "hidden") call->resolve({});
        else if (method == "throws") throw std::runtime_error("no such thing");
        else if (method == "throwsInt") throw 42;
        else if (method == "answersThenThrows") {
            call->resolve({});
            throw std::logic_error("late");
        } else if (method == "keeps") kept = call;
        else if (method == "drops") {
        } else return false;
        return true;
    }

    std::string identity;
    std::shared_ptr<platform::DispatchQueue> workQueue;
    int loads = 0;
    bool loadedWithBridge = false;
    std::vector<std::string> performed;
    std::vector<bool> onWorkQueue;
    std::shared_ptr<platform::ServiceCall> kept;
};

class WebBridgeImplTest : public testing::Test {
protected:
    WebBridgeImplTest() {
        // The listener is set through the main queue, as every registration in the fixture tests
        // below is.
        queues->runOnMainQueue([this] {
            bridge->setExposureListener(
                [this](const std::string& name, const std::vector<platform::ServiceMethod>& methods) {
                    exposed.emplace_back(name, methods.size());
                });
        });
    }

    // Sends a call and collects its answers.
    std::shared_ptr<std::vector<shell::CallAnswer>> send(const std::string& method, platform::JsonValue options = platform::JsonValue::object()) {
        // The vector is shared with the callback because answers arrive only when the queues are
        // drained, which is after send has returned.
        auto answers = std::make_shared<std::vector<shell::CallAnswer>>();
        bridge->handleCall({"Echo", method, std::move(options), [answers](shell::CallAnswer a) { answers->push_back(std::move(a)); }});
        return answers;
    }

    std::shared_ptr<test_support::FakeClockQueues> queues = test_support::FakeClockQueues::make();
    platform::ScopedPlatformServices installed{{.mainQueue = queues->mainQueue(), .queues = queues.get()}};
    std::shared_ptr<platform::DispatchQueue> workQueue = queues->makeSerialQueue("work");
    std::vector<std::string> console;
    std::shared_ptr<shell::WebBridgeImpl> bridge =
        std::make_shared<shell::WebBridgeImpl>(workQueue, [this](const std::string& line) { console.push_back(line); });
    std::vector<std::pair<std::string, std::size_t>> exposed;
};

TEST_F(WebBridgeImplTest, RegistrationAttachesLoadsAndExposesTheMethods) {
    auto service = std::make_shared<EchoService>("first");
    queues->runOnMainQueue([&] { bridge->registerPluginInstance(service); });
    EXPECT_EQ(service->loads, 1);
    EXPECT_TRUE(service->loadedWithBridge);
    EXPECT_EQ(service->bridge(), bridge);
    // Eight is the size of EchoService's method table.
    EXPECT_EQ(exposed, (std::vector<std::pair<std::string, std::size_t>>{{"Echo", 8}}));
    EXPECT_TRUE(console.empty());
}

TEST_F(WebBridgeImplTest, SecondRegistrationUnderTheSameNameReplacesTheFirst) {
    auto first = std::make_shared<EchoService>("first");
    auto second = std::make_shared<EchoService>("second");
    queues->runOnMainQueue([&] { bridge->registerPluginInstance(first); });
    queues->runOnMainQueue([&] { bridge->registerPluginInstance(second); });
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("Echo"), std::string::npos);

    send("echo");
    queues->runUntilIdle();
    EXPECT_TRUE(first->performed.empty());
    EXPECT_EQ(second->performed, std::vector<std::string>{"echo"});
}

TEST_F(WebBridgeImplTest, CallsRunOnTheWorkQueueInArrivalOrderAndAnswerAsTheServiceSays) {
    auto service = std::make_shared<EchoService>("only");
    service->workQueue = workQueue;
    queues->runOnMainQueue([&] { bridge->registerPluginInstance(service); });
    auto echoed = send("echo", {{"n", 1}});
    auto failed = send("fail");
    auto again = send("echo", {{"n", 2}});
    EXPECT_TRUE(service->performed.empty());  // nothing runs on the caller's thread
    // All three calls count as unanswered once the bridge has taken them, even though the work
    // queue has not run any of them yet.
    EXPECT_EQ(bridge->unansweredCalls(), 3u);
    queues->runUntilIdle();
    EXPECT_EQ(bridge->unansweredCalls(), 0u);

    EXPECT_EQ(service->performed, (std::vector<std::string>{"echo", "fail", "echo"}));
    EXPECT_EQ(service->onWorkQueue, (std::vector<bool>{true, true, true}));
    ASSERT_EQ(echoed->size(), 1u);
    EXPECT_TRUE((*echoed)[0].resolved);
    EXPECT_EQ((*echoed)[0].result, (platform::JsonValue{{"n", 1}}));
    ASSERT_EQ(failed->size(), 1u);
    EXPECT_FALSE((*failed)[0].resolved);
    EXPECT_EQ((*failed)[0].message, "it failed");
    ASSERT_EQ(again->size(), 1u);
}

TEST_F(WebBridgeImplTest, MethodsOutsideTheTableAreNotDelivered) {
    auto service = std::make_shared<EchoService>("only");
    queues->runOnMainQueue([&] { bridge->registerPluginInstance(service); });
    auto hidden = send("hidden");
    bridge->handleCall({"Nobody", "echo", platform::JsonValue::object(), [](shell::CallAnswer) { ADD_FAILURE(); }});
    queues->runUntilIdle();
    EXPECT_TRUE(service->performed.empty());
    EXPECT_TRUE(hidden->empty());
    EXPECT_EQ(bridge->unansweredCalls(), 0u);  // never handed over
    ASSERT_EQ(console.size(), 2u);
    EXPECT_NE(console[0].find("hidden"), std::string::npos);
    EXPECT_NE(console[1].find("Nobody"), std::string::npos);
}

TEST_F(WebBridgeImplTest, ASecondAnswerIsIgnoredAndNoted) {
    queues->runOnMainQueue([&] { bridge->registerPluginInstance(std::make_shared<EchoService>("only")); });
    auto answers = send("twice");
    queues->runUntilIdle();
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_TRUE((*answers)[0].resolved);
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("more than once"), std::string::npos);
}

TEST_F(WebBridgeImplTest, AThrowingServiceRejectsTheCallAndKeepsServing) {
    auto service = std::make_shared<EchoService>("only");
    queues->runOnMainQueue([&] { bridge->registerPluginInstance(service); });
    // Four calls in order: one throws a standard exception, one throws a non-standard value, one
    // answers and then throws, and a plain echo shows that the service still takes calls.
    auto threw = send("throws");
    auto threwInt = send("throwsInt");
    auto late = send("answersThenThrows");
    auto after = send("echo", {{"n", 3}});
    queues->runUntilIdle();

    for (const auto& answers : {threw, threwInt}) {
        ASSERT_EQ(answers->size(), 1u);
        EXPECT_FALSE((*answers)[0].resolved);
        // A throw before answering becomes a rejection with the bridge's fixed message, not with
        // the exception's text.
        EXPECT_EQ((*answers)[0].message, shell::serviceFailedMessage);
    }
    ASSERT_EQ(late->size(), 1u);
    EXPECT_TRUE((*late)[0].resolved);  // its answer stands
    EXPECT_EQ(bridge->unansweredCalls(), 0u);  // each counted off once, however it ended
    ASSERT_EQ(after->size(), 1u);
    EXPECT_TRUE((*after)[0].resolved);
    // Each console line gives the exception's what() text, or a fixed phrase when the thrown value
    // is not a standard exception. It also says whether the call was rejected or had already been
    // answered.
    EXPECT_EQ(console, (std::vector<std::string>{
                           "⚡️  Echo.throws threw an exception (no such thing); the call was rejected",
                           "⚡️  Echo.throwsInt threw an exception (not a standard exception); the call was rejected",
                           "⚡️  Echo.answersThenThrows threw an exception (late) after answering",
                       }));
}

TEST_F(WebBridgeImplTest, ACallLetGoOfUnansweredIsRejectedOnceReleased) {
    auto service = std::make_shared<EchoService>("only");
    queues->runOnMainQueue([&] { bridge->registerPluginInstance(service); });
    // The dropped call loses its last reference when perform returns, and only then does the
    // bridge reject it; the kept call stays alive inside the service.
    auto dropped = send("drops");
    auto kept = send("keeps");
    queues->runUntilIdle();

    ASSERT_EQ(dropped->size(), 1u);
    EXPECT_FALSE((*dropped)[0].resolved);
    EXPECT_EQ((*dropped)[0].message, shell::unansweredMessage);
    EXPECT_EQ(console, std::vector<std::string>{"⚡️  Echo.drops was never answered; the call was rejected"});
    // A call the service holds on to is still its to answer.
    EXPECT_TRUE(kept->empty());
    EXPECT_EQ(bridge->unansweredCalls(), 1u);
    // Answering counts the call off at once, while the service still holds it.
    service->kept->resolve({{"later", true}});
    EXPECT_EQ(bridge->unansweredCalls(), 0u);
    // Releasing a call that was already answered adds no rejection and no console line.
    service->kept.reset();
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_TRUE((*kept)[0].resolved);
    EXPECT_EQ(console.size(), 1u);
}

// A serial queue on a thread of its own, and the test's own thread as the
// main queue: registration and calls really overlap, as they may in the host.
class ThreadWorkQueue final : public platform::DispatchQueue {
public:
    // worker is declared last, so the mutex, condition variable and deque that run uses exist
    // before the thread starts.
    ThreadWorkQueue() : worker([this] { run(); }) {}
    // Setting stopping under the lock and then waking the worker lets run finish the items already
    // queued before it returns, and join waits for that.
    ~ThreadWorkQueue() override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        worker.join();
    }
    void async(platform::DispatchWork work) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(std::move(work));
        }
        wake.notify_one();
    }
    // The delay is ignored, so delayed work runs as soon as the worker reaches it.
    void asyncAfter(platform::Seconds, platform::DispatchWork work) override { async(std::move(work)); }
    // Compares against the worker's id, so this is true only inside work the queue runs.
    bool isCurrent() const override { return std::this_thread::get_id() == worker.get_id(); }
    std::string label() const override { return "work"; }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Wakes for new work or for stopping. It returns only once the deque is empty, so
            // items queued before stopping still run.
            wake.wait(lock, [this] { return stopping || !items.empty(); });
            if (items.empty()) return;
            auto work = std::move(items.front());
            items.pop_front();
            // The lock is released while work runs, so other threads, and the work itself, can
            // keep queueing.
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<platform::DispatchWork> items;
    bool stopping = false;
    std::thread worker;
};

class ThisThreadQueue final : public platform::DispatchQueue {
public:
    // Runs work at once on the caller's thread, so anything sent to the main queue happens inline.
    void async(platform::DispatchWork work) override { work(); }
    void asyncAfter(platform::Seconds, platform::DispatchWork work) override { work(); }
    bool isCurrent() const override { return std::this_thread::get_id() == thread; }
    std::string label() const override { return "main"; }

private:
    // Captured at construction, so the main queue's thread is the one that made it, which is the
    // test's own thread.
    const std::thread::id thread = std::this_thread::get_id();
};

// A service whose loading takes a while, as the call service's does, and
// whose commands rely on what attaching and loading set up; its destructor
// waits for a thread that needs the bridge, as the call controller's does.
class SlowLoadingService final : public platform::NativeService {
public:
    // With a bridge, the destructor looks the service up through the bridge from another thread;
    // without one, it does nothing.
    explicit SlowLoadingService(std::shared_ptr<shell::WebBridgeImpl> bridge = nullptr) : owner(std::move(bridge)) {}
    ~SlowLoadingService() override {
        if (!owner) return;
        // Joined by the test: under the bridge's lock it could not end here.
        auto reached = std::make_shared<std::promise<void>>();
        auto done = reached->get_future();
        lookup = std::thread([bridge = owner, reached] {
            bridge->service("Slow");
            reached->set_value();
        });
        // True only if the lookup got through the bridge within two seconds; a lookup held up
        // longer than that leaves it false.
        reachedBridgeInDestructor = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    }
    std::string registrationName() const override { return "SlowLoadingService"; }
    std::string scriptName() const override { return "Slow"; }
    std::vector<platform::ServiceMethod> methodTable() const override { return {{"ping", "promise"}}; }
    void load() override {
        // The sleep widens the window in which the caller thread's pings could overtake
        // registration.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loaded = true;
    }
    bool perform(const std::string&, const std::shared_ptr<platform::ServiceCall>& call) override {
        // What attaching set is read first, so that ThreadSanitizer sees a call that overtook it.
        const bool attached = workQueue() && workQueue()->isCurrent();
        // Counts calls that arrived before attaching had set the work queue or before load had
        // finished.
        if (!attached || !loaded) ++beforeReady;
        ++performed;
        call->resolve({});
        return true;
    }

    std::shared_ptr<shell::WebBridgeImpl> owner;
    std::atomic<bool> loaded{false};
    std::atomic<int> beforeReady{0};
    std::atomic<int> performed{0};
    // Static, so the test can read the flag and join the thread after the replaced service has
    // been destroyed.
    static inline std::atomic<bool> reachedBridgeInDestructor{false};
    static inline std::thread lookup;
};

TEST(WebBridgeRegistration, NoCallReachesAServiceBeforeItIsAttachedAndLoaded) {
    auto mainQueue = std::make_shared<ThisThreadQueue>();
    platform::ScopedPlatformServices installed{{.mainQueue = mainQueue}};
    auto workQueue = std::make_shared<ThreadWorkQueue>();
    std::mutex consoleMutex;
    std::size_t consoleLines = 0;
    auto bridge = std::make_shared<shell::WebBridgeImpl>(workQueue, [&](const std::string&) {
        std::lock_guard<std::mutex> lock(consoleMutex);
        ++consoleLines;
    });
    auto service = std::make_shared<SlowLoadingService>();
    std::atomic<int> answered{0};
    std::atomic<bool> registered{false};
    // The page's calls keep coming, from another thread, while the service registers.
    std::thread caller([&] {
        // Keeps calling until registration is done and at least 100 calls have been answered. This
        // makes calls arrive before, during and after registration, while refused calls get no
        // answer and do not count.
        while (!registered || answered.load() < 100) {
            bridge->handleCall({"Slow", "ping", platform::JsonValue::object(), [&](shell::CallAnswer) { ++answered; }});
        }
    });
    // Lets the caller thread start first, so some calls arrive before registration begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bridge->registerPluginInstance(service);
    registered = true;
    caller.join();
    while (bridge->unansweredCalls() > 0) std::this_thread::yield();
    EXPECT_GE(service->performed.load(), 100);
    EXPECT_EQ(service->beforeReady.load(), 0) << "calls performed before the service was attached and loaded";
}

TEST(WebBridgeRegistration, TheReplacedServiceIsLetGoOfOutsideTheBridgesLock) {
    auto mainQueue = std::make_shared<ThisThreadQueue>();
    platform::ScopedPlatformServices installed{{.mainQueue = mainQueue}};
    auto bridge = std::make_shared<shell::WebBridgeImpl>(std::make_shared<ThreadWorkQueue>(), [](const std::string&) {});
    SlowLoadingService::reachedBridgeInDestructor = false;
    // The first service holds the bridge. Registering the second replaces the first, whose
    // destructor then runs when the bridge lets go of it.
    bridge->registerPluginInstance(std::make_shared<SlowLoadingService>(bridge));
    bridge->registerPluginInstance(std::make_shared<SlowLoadingService>());
    // join blocks until the lookup finishes, so the static thread is never left joinable when the
    // test ends.
    SlowLoadingService::lookup.join();
    EXPECT_TRUE(SlowLoadingService::reachedBridgeInDestructor) << "the replaced service was destroyed under the lock";
}

// Lines printed from several threads at once each arrive whole.
TEST(StandardOutputConsole, EachLineArrivesWholeWhateverElsePrints) {
    constexpr int threads = 4;
    constexpr int linesEach = 20000;
    // Runs in a child process whose stdout is redirected into the report pipe, so the parent reads
    // every line written.
    const auto outcome = test_support::runInChild([](int reportFd) {
        ::dup2(reportFd, STDOUT_FILENO);
        // Unbuffered, every write of the console reaches the pipe as it is
        // made, where another thread's writes can land between two of them.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        // All threads share one console function, and each writes 20000 numbered lines.
        const auto console = shell::standardOutputConsole();
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&console, t] {
                for (int i = 0; i < linesEach; ++i) console("writer " + std::to_string(t) + " line " + std::to_string(i));
            });
        }
        for (auto& writer : writers) writer.join();
        std::fflush(stdout);
    });
    ASSERT_TRUE(outcome.exited);
    std::istringstream lines(outcome.report);
    std::vector<int> next(threads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int writer = -1;
        int index = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d", &writer, &index), 2) << "line " << count << ": " << line;
        ASSERT_TRUE(writer >= 0 && writer < threads) << line;
        // Comparing the whole line, not just the parsed numbers, catches a line with another
        // line's text attached or a line out of order.
        EXPECT_EQ(line, "writer " + std::to_string(writer) + " line " + std::to_string(next[writer])) << line;
        // Resets to the parsed index, so one gap is reported once and not again on every later
        // line from that writer.
        next[writer] = index + 1;
        ++count;
    }
    // 4 × 20000 gives 80000 lines in all, with none lost and none merged.
    EXPECT_EQ(count, threads * linesEach);
}

TEST_F(WebBridgeImplTest, WebViewIsWhatTheHostSet) {
    EXPECT_EQ(bridge->webView(), nullptr);
    auto view = std::make_shared<test_support::FakeWebView>(queues->mainQueue());
    // Set through the main queue and read back on the test's own thread.
    queues->runOnMainQueue([&] { bridge->setWebView(view); });
    EXPECT_EQ(bridge->webView(), view);
}

}  // namespace
