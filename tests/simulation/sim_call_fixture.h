/*
 * Test fixture that builds a simulated call system on fake queues and installs it as the platform
 * services for the whole test. It also provides helpers that bring calls to known states. The
 * member initialisers create the queues, the audio session, the system, the installed-services
 * scope and the recording delegate in declaration order. The constructor then makes the provider,
 * gives it the delegate on the main queue, and makes the controller. Every helper issues a request
 * or report and then drains the queues with runUntilIdle, so its outcome has settled by the time
 * it returns.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "simulation/sim_call_controller.h"
#include "simulation/sim_call_system.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/simulation/recording_provider_delegate.h"

namespace test_support {

// A call system on deterministic queues, with one provider whose delegate
// runs on the main queue, and one call controller.
class SimCallFixture : public ::testing::Test {
protected:
    SimCallFixture() {
        // The constructor body runs after every member initialiser, so the platform services are
        // already installed when the provider is made.
        provider = system->makeProvider(configuration());
        provider->setDelegate(delegate, queues->mainQueue());
        // dynamic_pointer_cast yields null if the controller is not a SimCallController, and later
        // helpers would then dereference null.
        controller = std::dynamic_pointer_cast<simulation::SimCallController>(system->makeCallController());
    }

    static platform::CXProviderConfiguration configuration() {
        platform::CXProviderConfiguration config;
        // With one call per group, each call takes a group of its own.
        config.maximumCallsPerCallGroup = 1;
        config.supportedHandleTypes = {platform::CXHandleType::phoneNumber};
        return config;
    }

    // Requests one action and runs the queues; the error the completion got.
    std::optional<platform::Error> request(std::shared_ptr<platform::CXAction> action) {
        return requestTransaction(platform::CXTransaction(std::move(action)));
    }

    std::optional<platform::Error> requestTransaction(const platform::CXTransaction& transaction) {
        // Counting completions lets the check below catch a completion that ran twice or never
        // ran.
        int completions = 0;
        bool onControllerQueue = false;
        std::optional<platform::Error> received;
        controller->request(transaction, [&](std::optional<platform::Error> error) {
            ++completions;
            // The queue can only be checked from inside the completion, while it is running.
            onControllerQueue = controller->completionQueue()->isCurrent();
            received = std::move(error);
        });
        queues->runUntilIdle();
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(onControllerQueue);
        return received;
    }

    platform::UUID startCall(const std::string& number = "+15550100") {
        const auto uuid = platform::UUID::random();
        EXPECT_FALSE(request(std::make_shared<platform::CXStartCallAction>(
            uuid, platform::CXHandle{platform::CXHandleType::phoneNumber, number})));
        return uuid;
    }

    static platform::CXCallUpdate incomingUpdate(const std::string& name, bool capable = true) {
        platform::CXCallUpdate update;
        update.remoteHandle = platform::CXHandle{platform::CXHandleType::phoneNumber, "+15550199"};
        update.localizedCallerName = name;
        update.hasVideo = false;
        update.supportsHolding = capable;
        update.supportsDTMF = capable;
        update.supportsGrouping = false;
        update.supportsUngrouping = false;
        return update;
    }

    platform::UUID reportIncoming(const std::string& name = "Ada", bool capable = true) {
        const auto uuid = platform::UUID::random();
        // Starts out holding an error, so a completion that never runs makes the expectation below
        // fail.
        std::optional<platform::Error> error{platform::Error{}};
        provider->reportNewIncomingCall(uuid, incomingUpdate(name, capable),
                                        [&](std::optional<platform::Error> e) { error = std::move(e); });
        queues->runUntilIdle();
        EXPECT_FALSE(error);
        return uuid;
    }

    platform::UUID answeredCall() {
        const auto uuid = reportIncoming();
        EXPECT_FALSE(request(std::make_shared<platform::CXAnswerCallAction>(uuid)));
        return uuid;
    }

    simulation::CallStatus statusOf(const platform::UUID& uuid) const {
        auto call = system->call(uuid);
        EXPECT_TRUE(call);
        // After the failed expectation, a missing call reads as ended so callers can go on without
        // dereferencing null.
        return call ? call->status() : simulation::CallStatus::ended;
    }

    // Declaration order matters: system is built from audio, and installed refers to queues,
    // system and audio, so these are created first. Members are destroyed in reverse order, so the
    // services scope ends before the objects it points to.
    std::shared_ptr<test_support::FakeClockQueues> queues = test_support::FakeClockQueues::make();
    std::shared_ptr<simulation::SimAudioSession> audio = std::make_shared<simulation::SimAudioSession>();
    std::shared_ptr<simulation::SimCallSystem> system = simulation::SimCallSystem::make(audio);
    platform::ScopedPlatformServices installed{platform::PlatformServices{
        .mainQueue = queues->mainQueue(),
        .queues = queues.get(),
        .callSystem = system.get(),
        .audioSession = audio.get(),
    }};
    std::shared_ptr<RecordingProviderDelegate> delegate =
        std::make_shared<RecordingProviderDelegate>(queues->mainQueue());
    std::shared_ptr<platform::CXProvider> provider;
    std::shared_ptr<simulation::SimCallController> controller;
};

}  // namespace test_support
