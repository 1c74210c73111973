#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "simulation/sim_audio_session.h"
#include "simulation/sim_call_system.h"
#include "simulation/sim_notification_center.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/fakes/fake_logger.h"

namespace test_support {

// The simulated phone installed as the platform's services for as long as it
// lives: call system, audio session, notification center and loggers, with
// every queue on one virtual clock.
class SimulatedPhone {
public:
    SimulatedPhone() {
        platform::PlatformServices services;
        services.mainQueue = queues->mainQueue();
        services.queues = queues.get();
        services.callSystem = system.get();
        services.audioSession = audio.get();
        services.notificationCenter = notifications.get();
        services.loggers = &loggers;
        installed.emplace(std::move(services));
    }
    SimulatedPhone(const SimulatedPhone&) = delete;
    SimulatedPhone& operator=(const SimulatedPhone&) = delete;

    std::shared_ptr<test_support::FakeClockQueues> queues = test_support::FakeClockQueues::make();
    std::shared_ptr<simulation::SimAudioSession> audio = std::make_shared<simulation::SimAudioSession>();
    std::shared_ptr<simulation::SimNotificationCenter> notifications = simulation::SimNotificationCenter::make();
    test_support::FakeLogger loggers;
    std::shared_ptr<simulation::SimCallSystem> system = simulation::SimCallSystem::make(audio);

private:
    std::optional<platform::ScopedPlatformServices> installed;
};

}  // namespace test_support
