#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linux_host/bundle/scene_launch.h"
#include "platform/ui_kit.h"
#include "shell/application_event_forwarder.h"
#include "shell/web_bridge_impl.h"
#include "tests/fakes/fake_web_view.h"

namespace test_support {

class FakeView final : public platform::UIView {};

// The shell's pieces as a bridge view controller gets them: a real bridge on
// the given work queue (its console notes go to standard output, among the
// host's own lines) and a fake page.
class FakeBridgedWebView final : public platform::BridgedWebView {
public:
    FakeBridgedWebView(std::shared_ptr<platform::DispatchQueue> mainQueue, std::shared_ptr<platform::DispatchQueue> workQueue,
                 std::function<void()> onLoad);

    std::shared_ptr<platform::WebBridge> bridge() const override { return webBridge; }
    std::shared_ptr<platform::UIView> view() const override { return webViewView; }
    void loadWebApplication() override;

    std::shared_ptr<shell::WebBridgeImpl> webBridge;
    std::shared_ptr<FakeWebView> page;

private:
    std::shared_ptr<platform::UIView> webViewView = std::make_shared<FakeView>();
    std::function<void()> onLoad;
};

// The user-interface framework without a display. Storyboards are the
// bundle's kind (their initial view controller by class name); every web
// shell made is kept for the test to inspect.
class FakeUIKitHost final : public platform::UIKitHost {
public:
    FakeUIKitHost(std::shared_ptr<platform::DispatchQueue> mainQueue, std::shared_ptr<platform::DispatchQueue> workQueue);

    std::shared_ptr<platform::UIView> makePlainView() override { return std::make_shared<FakeView>(); }
    std::unique_ptr<platform::BridgedWebView> makeBridgedWebView() override;
    std::shared_ptr<platform::UIStoryboard> storyboard(const std::string& name, platform::NSBundle* bundle) override;
    platform::ApplicationEventForwarder& applicationEventForwarder() override { return forwarder; }

    // Storyboard name to initial view controller class ("" for none).
    std::map<std::string, std::string> storyboards;
    // False: the host cannot make a web view, so the shell makes no bridge.
    bool bridgedWebViewAvailable = true;
    struct MadeWebView {
        std::shared_ptr<shell::WebBridgeImpl> webBridge;
        std::shared_ptr<FakeWebView> page;
    };
    // The bridge and page of every web shell made, oldest first.
    std::vector<MadeWebView> webViews;
    // "load web application" for each load, among the host's standard-output lines.
    bool printLoads = true;
    shell::ApplicationEventForwarder forwarder;

private:
    std::shared_ptr<platform::DispatchQueue> mainQueue;
    std::shared_ptr<platform::DispatchQueue> workQueue;
};

class FakeWindow final : public platform::UIWindow, public std::enable_shared_from_this<FakeWindow> {
public:
    explicit FakeWindow(linux_host::WindowShownObserver observer) : observer(std::move(observer)) {}
    // Shows the root view controller's view, loading it, as the real window does.
    void makeKeyAndVisible() override;
    bool isKeyWindow() const override { return key; }
    bool visible() const { return shown; }

private:
    linux_host::WindowShownObserver observer;
    bool key = false;
    bool shown = false;
};

class FakeWindowScene final : public platform::UIWindowScene {
public:
    explicit FakeWindowScene(linux_host::WindowShownObserver observer = {}) : observer(std::move(observer)) {}
    std::shared_ptr<platform::UIWindow> makeWindow() override;
    std::vector<std::shared_ptr<FakeWindow>> windows;

private:
    linux_host::WindowShownObserver observer;
};

// A scene that is not a window scene.
class FakePlainScene final : public platform::UIScene {};

}  // namespace test_support
