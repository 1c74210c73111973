/*
 * Launches the application host as the program does and checks the start-up. It checks the
 * standard-output lines in order, the one key and visible window with its view controller, and
 * which plugin instance serves the web application's calls. Other cases take away the web view,
 * give the storyboard no initial view controller, or connect a scene that is not a window scene.
 */
#include <gtest/gtest.h>

#include "app/view_controller.h"
#include "tests/app/application_host_fixture.h"

namespace {

using test_support::ApplicationHostTest;

// Ends the expected output of every launched case, even one with no bridge or no view controller.
const std::string authorizationGranted = "Notification authorization granted: true";

TEST_F(ApplicationHostTest, StartsWithTheWindowTheLinesInOrderAndTheSecondInstanceServingCalls) {
    launch();

    // bridgeDidLoad runs before viewDidLoad, so the plugin is registered there first and then
    // replaced by the manual registration in viewDidLoad.
    EXPECT_EQ(output(), (std::vector<std::string>{
                            "🔧 ViewController: bridgeDidLoad called",
                            "✅ CallServicePlugin registered again in bridgeDidLoad",
                            "load web application",
                            "🔧 ViewController: viewDidLoad called",
                            "🔧 Registering CallServicePlugin manually...",
                            "⚡️  Replacing the native service registered as CallService (CallServicePlugin) with a "
                            "new instance",
                            "✅ CallServicePlugin registered successfully with bridge",
                            authorizationGranted,
                        }));

    // The storyboard launch makes exactly one window on the scene.
    ASSERT_EQ(scene->windows.size(), 1u);
    const auto window = scene->windows[0];
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(window->visible());
    EXPECT_NE(std::dynamic_pointer_cast<app::ViewController>(window->rootViewController()), nullptr);
    EXPECT_EQ(sceneDelegate->window(), window);
    // The storyboard-based launch hands the same window to the application delegate.
    EXPECT_EQ(application.delegate()->window(), window);

    // Each registration loaded its own provider; the web application's call
    // reaches the instance registered second, which made the second provider.
    ASSERT_EQ(host.webViews.size(), 1u);
    std::optional<shell::CallAnswer> answer;
    // The call goes through the bridge as the page would send it; its answer arrives only once the
    // queues have run.
    host.webViews[0].webBridge->handleCall(
        {"CallService", "startOutgoingCall", {{"callNumber", "+15550100"}}, [&](shell::CallAnswer a) { answer = a; }});
    queues->runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved) << answer->message;
    const auto state = system->state();
    ASSERT_EQ(state.calls.size(), 1u);
    // Provider 2 shows the call went to the instance registered second.
    EXPECT_EQ(state.calls[0].provider, 2);
    EXPECT_EQ(state.calls[0].handle->value, "+15550100");
}

TEST_F(ApplicationHostTest, WithoutABridgeTheViewControllerSaysSoAndRegistersNothing) {
    // With no web view the shell makes no bridge, yet bridgeDidLoad is still reported.
    host.bridgedWebViewAvailable = false;
    launch();

    EXPECT_EQ(output(), (std::vector<std::string>{
                            "🔧 ViewController: bridgeDidLoad called",
                            "🔧 ViewController: viewDidLoad called",
                            "🔧 Registering CallServicePlugin manually...",
                            "❌ Bridge is nil, cannot register CallServicePlugin",
                            authorizationGranted,
                        }));
    EXPECT_TRUE(system->providers().empty());
}

TEST_F(ApplicationHostTest, AStoryboardWithoutInitialViewControllerLeavesAnEmptyWindowShown) {
    // An empty class name means the Main storyboard has no initial view controller.
    host.storyboards["Main"] = "";
    launch();

    // No view controller is made, so only the authorization line is printed.
    EXPECT_EQ(output(), std::vector<std::string>{authorizationGranted});
    ASSERT_EQ(scene->windows.size(), 1u);
    EXPECT_EQ(scene->windows[0]->rootViewController(), nullptr);
    EXPECT_TRUE(scene->windows[0]->isKeyWindow());
    EXPECT_TRUE(scene->windows[0]->visible());
    EXPECT_TRUE(system->providers().empty());
}

TEST_F(ApplicationHostTest, ASceneThatIsNotAWindowSceneGetsNoWindow) {
    auto delegate = platform::NSClassRegistry::makeSceneDelegate(configuration.sceneDelegateClassName);
    ASSERT_NE(delegate, nullptr);
    startCapture();
    // Connected straight to the scene delegate, outside launch(), with a scene that cannot make
    // windows.
    delegate->sceneWillConnectTo(std::make_shared<test_support::FakePlainScene>(), {}, {});
    EXPECT_TRUE(output().empty());
    EXPECT_EQ(std::dynamic_pointer_cast<platform::UIWindowSceneDelegate>(delegate)->window(), nullptr);
    EXPECT_TRUE(host.webViews.empty());
}

}  // namespace
