// Commands, request completions, provider callbacks and screen operations on
// real threads at once. Run under ThreadSanitizer by scripts/test; here it
// checks that every command is answered exactly once and the state stays whole.
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "call_service/call_service_plugin.h"
#include "linux_host/queues/thread_queue.h"
#include "platform/platform.h"
#include "shell/web_bridge_impl.h"
#include "simulation/sim_audio_session.h"
#include "simulation/sim_call_system.h"
#include "simulation/sim_notification_center.h"
#include "tests/fakes/fake_logger.h"
#include "tests/fakes/fake_service_call.h"
#include "tests/fakes/fake_web_view.h"
#include "tests/support/idle_tracker.h"

namespace {

// Two command senders, a user tapping the system screen and a state reader run at once; afterwards
// every command must have one answer and, after a reset, the service must hold no call.
TEST(CallServiceRaces, CommandsCompletionsCallbacksAndScreenOperationsInterleave) {
    // The tracker follows the work on tracked queues, so the test can wait until all of it has
    // run.
    test_support::IdleTracker tracker;
    auto mainQueue = tracker.track(std::make_shared<linux_host::ThreadQueue>("main"));
    linux_host::ThreadQueueFactory threadQueues;
    // Every queue made through this factory is tracked as well.
    test_support::IdleTrackedQueueFactory queues(tracker, threadQueues);
    auto audio = std::make_shared<simulation::SimAudioSession>();
    auto notifications = simulation::SimNotificationCenter::make();
    auto system = simulation::SimCallSystem::make(audio);
    test_support::FakeLogger loggers;
    platform::PlatformServices services;
    services.mainQueue = mainQueue;
    services.queues = &queues;
    services.callSystem = system.get();
    services.audioSession = audio.get();
    services.notificationCenter = notifications.get();
    services.loggers = &loggers;
    // Installed until the end of the test, so what is created below uses these threaded queues and
    // simulated systems.
    platform::ScopedPlatformServices installed(services);

    auto workQueue = queues.makeSerialQueue("bridge work");
    auto page = std::make_shared<test_support::FakeWebView>(mainQueue);
    auto bridge = std::make_shared<shell::WebBridgeImpl>(workQueue, [](const std::string&) {});
    auto plugin = std::make_shared<call_service::CallServicePlugin>();
    {
        // Registration and load happen on the main queue, as at start-up.
        std::promise<void> registered;
        mainQueue->async([&] {
            bridge->setWebView(page);
            bridge->registerPluginInstance(plugin);
            registered.set_value();
        });
        // Waiting here means the plugin is loaded before any command is sent.
        registered.get_future().wait();
    }

    const std::vector<std::pair<std::string, platform::JsonValue>> commands = {
        {"startOutgoingCall", {{"callNumber", "100"}}},
        {"showIncomingCallNotification", {{"callerName", "Ann"}, {"callerNumber", "200"}}},
        {"reportOutgoingCallStartedConnecting", platform::JsonValue::object()},
        {"reportCallConnected", {{"isOutgoing", true}}},
        {"reportCallConnected", platform::JsonValue::object()},
        {"setCallMuted", {{"muted", true}}},
        {"setCallHeld", {{"onHold", true}}},
        {"setCallHeld", {{"onHold", false}}},
        {"isServiceRunning", platform::JsonValue::object()},
        {"updateCallNumber", {{"callNumber", "300"}}},
        {"startCall", platform::JsonValue::object()},
        {"stopCall", platform::JsonValue::object()},
        {"dismissIncomingCallNotification", platform::JsonValue::object()},
    };

    // Both senders append, so every access holds callsMutex.
    std::vector<std::shared_ptr<test_support::FakeServiceCall>> calls;
    std::mutex callsMutex;
    auto sender = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < 150; ++i) {
            // A fixed seed gives each sender a repeatable run of 150 commands.
            const auto& [method, options] = commands[random() % commands.size()];
            auto call = std::make_shared<test_support::FakeServiceCall>(options);
            {
                std::lock_guard lock(callsMutex);
                calls.push_back(call);
            }
            // Named in the capture: clang 14 cannot capture a structured binding.
            workQueue->async([plugin, method = method, call] { plugin->perform(method, call); });
            // Yielding every tenth command lets the other threads interleave.
            if (i % 10 == 0) std::this_thread::yield();
        }
    };
    auto user = [&] {
        std::mt19937 random(7);
        for (int i = 0; i < 300; ++i) {
            // A copy of the system's calls, so the chosen call stays valid while the calls change.
            const auto calls = system->state().calls;
            // With no call yet the iteration is skipped, not retried.
            if (calls.empty()) continue;
            const auto& call = calls[random() % calls.size()];
            // Six branches; the last resets only when it falls on an iteration that is a multiple
            // of 50.
            switch (random() % 6) {
                case 0: system->answer(call.uuid); break;
                case 1: system->end(call.uuid); break;
                case 2: system->setMuted(call.uuid, !call.muted); break;
                case 3: system->setHeld(call.uuid, !call.onHold); break;
                case 4: system->playDTMF(call.uuid, "5"); break;
                default: if (i % 50 == 0) system->reset();
            }
        }
    };
    // Reads the state the way the host does, from a thread of its own.
    auto observer = [&] {
        for (int i = 0; i < 500; ++i) {
            const auto state = plugin->callState();
            if (state.currentCallUUID) {
                // A whole UUID string is 36 characters; a torn read would show otherwise.
                EXPECT_EQ(state.currentCallUUID->uuidString().size(), 36u);
            }
            std::this_thread::yield();
        }
    };

    std::thread first(sender, 1u), second(sender, 2u), screen(user), reader(observer);
    first.join();
    second.join();
    screen.join();
    reader.join();

    for (const auto& call : calls) {
        // Each command must be answered within ten seconds.
        ASSERT_TRUE(call->waitForAnswer(std::chrono::seconds(10)));
    }
    // Late completions, callbacks and retried deliveries run out.
    ASSERT_TRUE(tracker.waitUntilIdle(std::chrono::seconds(30))) << "the queues never fell idle";
    // Counted only after the queues fell idle, so a late second answer would show here.
    for (const auto& call : calls) EXPECT_EQ(call->answerCount(), 1);

    // Once every call has ended, the service holds none and reports none.
    system->reset();
    ASSERT_TRUE(tracker.waitUntilIdle(std::chrono::seconds(30)));
    // With every call ended, the state must hold no current UUID.
    EXPECT_FALSE(plugin->callState().currentCallUUID);
}

}  // namespace
