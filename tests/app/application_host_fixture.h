#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "linux_host/bundle/main_bundle.h"
#include "linux_host/bundle/scene_launch.h"
#include "platform/platform.h"
#include "tests/app/fake_ui_kit_host.h"
#include "tests/support/simulated_phone.h"

namespace test_support {

// The application host launched as the program launches it, from the
// program's own Info.json and storyboard, on the simulated phone and a fake
// user-interface host, with every queue on one virtual clock.
class ApplicationHostTest : public ::testing::Test, protected test_support::SimulatedPhone {
protected:
    ApplicationHostTest() {
        platform::UIKitHost::install(&host);
        const auto problem = linux_host::readLaunchConfiguration(linux_host::mainBundleResources(), configuration);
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
        // As in the program: launching runs in a callback of the main loop.
        queues->runOnMainQueue([this] {
            application.delegate()->applicationDidFinishLaunching(application, {});
            scene = std::make_shared<test_support::FakeWindowScene>(
                linux_host::applicationWindowAssignment(configuration, application.delegate()));
            sceneDelegate = std::dynamic_pointer_cast<platform::UIWindowSceneDelegate>(
                linux_host::connectMainScene(configuration, scene));
        });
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
    test_support::FakeWebView& page() { return *host.webViews.at(0).page; }

private:
    bool capturing = false;

protected:
    test_support::FakeUIKitHost host{queues->mainQueue(), queues->makeSerialQueue("bridge work")};
    linux_host::LaunchConfiguration configuration;
    linux_host::HostApplication application{platform::NSClassRegistry::makeApplicationDelegate("AppDelegate")};
    std::shared_ptr<test_support::FakeWindowScene> scene;
    std::shared_ptr<platform::UIWindowSceneDelegate> sceneDelegate;
};

}  // namespace test_support
