// The call system under real threads, as the bridge's work queue, the main
// queue and the user reach it at once. Meant to be run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "linux_host/queues/thread_queue.h"
#include "platform/platform.h"
#include "simulation/sim_call_system.h"
#include "tests/simulation/recording_provider_delegate.h"
#include "tests/support/idle_tracker.h"

namespace test_support {
namespace {

using platform::UUID;
using simulation::ActionOutcome;
using simulation::CallStatus;

// The number of iterations for each of the bridge, remote and user loops; each round starts one
// outgoing call and reports one incoming call, hence the 2 * rounds calls checked at the end.
constexpr int rounds = 40;

TEST(SimCallThreads, ConcurrentRequestsReportsAndUserOperationsStayConsistent) {
    // The host's own queues, each item counted until it has run.
    IdleTracker tracker;
    linux_host::ThreadQueueFactory threadQueues;
    // Wraps the real thread queues so the tracker counts each queued item until it has run, which
    // waitUntilIdle below relies on.
    IdleTrackedQueueFactory queues(tracker, threadQueues);
    auto mainQueue = queues.makeSerialQueue("main");
    auto audio = std::make_shared<simulation::SimAudioSession>();
    auto system = simulation::SimCallSystem::make(audio);
    // Installs these services only for the lifetime of this object.
    platform::ScopedPlatformServices installed{platform::PlatformServices{
        .mainQueue = mainQueue, .queues = &queues, .callSystem = system.get(), .audioSession = audio.get()}};

    // Must end above zero, which proves the observer ran at least once during the concurrent work.
    std::atomic<int> observed{0};
    system->setObserver([&] {
        system->state();  // an observer may read the state from whichever thread it is called on
        ++observed;
    });
    platform::CXProviderConfiguration config;
    config.maximumCallGroups = 1000;
    auto provider = system->makeProvider(config);
    auto delegate = std::make_shared<RecordingProviderDelegate>(mainQueue);
    provider->setDelegate(delegate, mainQueue);
    auto controller = system->makeCallController();

    std::atomic<int> requestsMade{0};
    std::atomic<int> requestAnswers{0};
    std::atomic<int> incomingAnswers{0};
    std::atomic<int> incomingRefusals{0};
    // Counts each request made and each completion received, so the two totals can be compared
    // once all work has run.
    auto requestOne = [&](std::shared_ptr<platform::CXAction> action) {
        ++requestsMade;
        controller->request(platform::CXTransaction(std::move(action)),
                            [&](std::optional<platform::Error>) { ++requestAnswers; });
    };

    // Plays the app's side for outgoing calls: each round starts a call, reports it connecting,
    // mutes it and ends it, all while racing the other two threads.
    std::thread bridge([&] {
        for (int i = 0; i < rounds; ++i) {
            const auto uuid = UUID::random();
            requestOne(std::make_shared<platform::CXStartCallAction>(
                uuid, platform::CXHandle{platform::CXHandleType::phoneNumber, std::to_string(i)}));
            provider->reportOutgoingCallStartedConnecting(uuid, platform::Date{});
            requestOne(std::make_shared<platform::CXSetMutedCallAction>(uuid, true));
            requestOne(std::make_shared<platform::CXEndCallAction>(uuid));
        }
    });
    std::thread remote([&] {
        for (int i = 0; i < rounds; ++i) {
            const auto uuid = UUID::random();
            platform::CXCallUpdate update;
            update.localizedCallerName = "Caller " + std::to_string(i);
            update.supportsHolding = true;
            provider->reportNewIncomingCall(uuid, update, [&](std::optional<platform::Error> error) {
                ++incomingAnswers;
                if (error) ++incomingRefusals;
            });
            provider->reportCall(uuid, update);
            // Yields so the other threads get a chance to act on the incoming call before the
            // remote end hangs up.
            std::this_thread::yield();
            provider->reportCallEnded(uuid, platform::Date{}, platform::CXCallEndedReason::remoteEnded);
        }
    });
    // The user, answering and muting whatever the screen shows.
    for (int i = 0; i < rounds; ++i) {
        // state() gives a snapshot, and a call may change between the snapshot and the operations
        // below, so answer and setMuted may be refused; their results are ignored.
        for (const auto& call : system->state().calls) {
            if (call.status() == CallStatus::ringing) system->answer(call.uuid);
            if (call.status() == CallStatus::connected) system->setMuted(call.uuid, !call.muted);
        }
        system->onlyCall();
        audio->setActive(true, 0);
    }
    bridge.join();
    remote.join();
    // Both threads have finished issuing work, but queued items may still remain; the checks below
    // need every one of them to have run.
    ASSERT_TRUE(tracker.waitUntilIdle(std::chrono::seconds(30))) << "work still queued";

    EXPECT_EQ(requestAnswers, requestsMade);
    EXPECT_EQ(incomingAnswers, rounds);
    EXPECT_EQ(incomingRefusals, 0);
    EXPECT_GT(observed, 0);
    // Once the queues are idle, no action may still be waiting for the delegate's outcome.
    for (const auto& record : system->actionLog()) EXPECT_NE(record.outcome, ActionOutcome::pending);
    const auto state = system->state();
    EXPECT_EQ(state.calls.size(), static_cast<std::size_t>(2 * rounds));
    // Every call, whether outgoing or incoming, must have ended, and the audio session must be
    // inactive.
    for (const auto& call : state.calls) EXPECT_EQ(call.status(), CallStatus::ended) << call.uuid.uuidString();
    EXPECT_FALSE(state.audio.systemActive);

    // Hand-overs alternate, beginning with an activation, ending with a deactivation.
    std::string expected = "activate";
    int handOvers = 0;
    // Walks the delegate events in order: every event must be on the delegate queue, and
    // activations and deactivations must strictly alternate, starting with an activation.
    for (const auto& event : delegate->events()) {
        EXPECT_TRUE(event.onDelegateQueue) << event.what;
        if (event.what != "activate" && event.what != "deactivate") continue;
        EXPECT_EQ(event.what, expected);
        expected = expected == "activate" ? "deactivate" : "activate";
        ++handOvers;
    }
    EXPECT_GT(handOvers, 0);
    // Because the sequence alternates strictly, an even count means the last hand-over was a
    // deactivation.
    EXPECT_EQ(handOvers % 2, 0);
}

}  // namespace
}  // namespace test_support
