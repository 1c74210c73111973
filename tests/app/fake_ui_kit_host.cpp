/*
 * Builds the fake user-interface host's pieces. Each bridged web view pairs a real WebBridgeImpl
 * on the work queue with a FakeWebView on the main queue, and the host records every pair in
 * webViews before handing the shell out. Storyboards are looked up by name in the host's map and
 * wrapped as bundle storyboards. A fake window made key and visible tells its observer, then loads
 * its root view controller's view; every window a scene makes shares that scene's observer.
 */
#include "tests/app/fake_ui_kit_host.h"

#include <iostream>
#include <utility>

namespace test_support {

FakeBridgedWebView::FakeBridgedWebView(std::shared_ptr<platform::DispatchQueue> mainQueue,
                           std::shared_ptr<platform::DispatchQueue> workQueue, std::function<void()> onLoad)
    : webBridge(std::make_shared<shell::WebBridgeImpl>(std::move(workQueue), shell::standardOutputConsole())),
      page(std::make_shared<FakeWebView>(std::move(mainQueue))),
      onLoad(std::move(onLoad)) {
    // Points the bridge at the fake page it evaluates scripts against.
    webBridge->setWebView(page);
}

void FakeBridgedWebView::loadWebApplication() {
    if (onLoad) onLoad();
}

FakeUIKitHost::FakeUIKitHost(std::shared_ptr<platform::DispatchQueue> mainQueue,
                             std::shared_ptr<platform::DispatchQueue> workQueue)
    : mainQueue(std::move(mainQueue)), workQueue(std::move(workQueue)) {}

std::unique_ptr<platform::BridgedWebView> FakeUIKitHost::makeBridgedWebView() {
    // Clearing bridgedWebViewAvailable makes the host return no shell, which is how a test gives
    // the view controller no bridge.
    if (!bridgedWebViewAvailable) return nullptr;
    auto shell = std::make_unique<FakeBridgedWebView>(mainQueue, workQueue, [this] {
        if (printLoads) std::cout << "load web application" << std::endl;
    });
    // Both are shared pointers, so this record outlives the unique shell returned to the caller.
    webViews.push_back({shell->webBridge, shell->page});
    return shell;
}

std::shared_ptr<platform::UIStoryboard> FakeUIKitHost::storyboard(const std::string& name, platform::NSBundle*) {
    const auto it = storyboards.find(name);
    // An unknown name gives no storyboard at all.
    if (it == storyboards.end()) return nullptr;
    return std::make_shared<linux_host::BundleStoryboard>(it->second);
}

void FakeWindow::makeKeyAndVisible() {
    key = true;
    shown = true;
    // The observer hears of the window before the root view is loaded.
    if (observer) observer(shared_from_this());
    if (const auto root = rootViewController()) root->view();
}

std::shared_ptr<platform::UIWindow> FakeWindowScene::makeWindow() {
    auto window = std::make_shared<FakeWindow>(observer);
    windows.push_back(window);
    return window;
}

}  // namespace test_support
