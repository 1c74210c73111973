#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "linux_host/launch/main_bundle.h"
#include "linux_host/launch/scene_launch.h"
#include "platform/platform.h"
#include "simulation/sim_audio_session.h"
#include "simulation/sim_call_system.h"
#include "simulation/sim_notification_center.h"
#include "tests/app/fake_ui_kit_host.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/fakes/fake_logger.h"

namespace testing_support {

// The application host launched as the program launches it, from the
// program's own Info.json and storyboard, on the simulated phone and a fake
// user-interface host, with every queue on one virtual clock.
class ApplicationHostTest : public ::testing::Test {
protected:
    ApplicationHostTest() {
        platform::PlatformServices services;
        services.mainQueue = queues->mainQueue();
        services.queues = queues.get();
        services.callSystem = system.get();
        services.audioSession = audio.get();
        services.notificationCenter = notifications.get();
        services.loggers = &loggers;
        installed.emplace(std::move(services));
        platform::UIKitHost::install(&host);
        const auto problem = linuxhost::readLaunchConfiguration(linuxhost::mainBundleResources(), configuration);
        EXPECT_FALSE(problem) << *problem;
        host.storyboards = configuration.storyboards;
    }
    ~ApplicationHostTest() override {
        if (capturing) ::testing::internal::GetCapturedStdout();
        platform::UIKitHost::install(nullptr);
    }

    // Finishes launching and connects the main scene; standard output from
    // then on is captured until `output()`.
    void launch() {
        startCapture();
        application.delegate()->applicationDidFinishLaunching(application, {});
        scene = std::make_shared<fakes::FakeWindowScene>(
            linuxhost::applicationWindowAssignment(configuration, application.delegate()));
        sceneDelegate = std::dynamic_pointer_cast<platform::UIWindowSceneDelegate>(
            linuxhost::connectMainScene(configuration, scene));
        queues->runUntilIdle();
    }

    void startCapture() {
        if (capturing) return;
        ::testing::internal::CaptureStdout();
        capturing = true;
    }
    // The lines written to standard output since the capture began.
    std::vector<std::string> output() {
        if (!capturing) return {};
        capturing = false;
        std::istringstream text(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // The page of the one web shell made so far.
    fakes::FakeWebView& page() { return *host.shells.at(0).page; }

    std::shared_ptr<fakes::FakeClockQueues> queues = fakes::FakeClockQueues::make();
    std::shared_ptr<simulation::SimAudioSession> audio = std::make_shared<simulation::SimAudioSession>();
    std::shared_ptr<simulation::SimNotificationCenter> notifications = simulation::SimNotificationCenter::make();
    fakes::FakeLogger loggers;
    std::shared_ptr<simulation::SimCallSystem> system = simulation::SimCallSystem::make(audio);

private:
    std::optional<platform::ScopedPlatformServices> installed;
    bool capturing = false;

protected:
    fakes::FakeUIKitHost host{queues->mainQueue(), queues->makeSerialQueue("bridge work")};
    linuxhost::LaunchConfiguration configuration;
    linuxhost::HostApplication application{platform::NSClassRegistry::makeApplicationDelegate("AppDelegate")};
    std::shared_ptr<fakes::FakeWindowScene> scene;
    std::shared_ptr<platform::UIWindowSceneDelegate> sceneDelegate;
};

}  // namespace testing_support
