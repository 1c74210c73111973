#pragma once

#include <memory>

#include "platform/ui_kit.h"

namespace app {

// Gives each connecting window scene its window, whose content is the initial
// view controller of the storyboard "Main".
class SceneDelegate : public platform::UIWindowSceneDelegate {
public:
    SceneDelegate() = default;

    void sceneWillConnectTo(const std::shared_ptr<platform::UIScene>& scene, const platform::UISceneSession& session,
                            const platform::UISceneConnectionOptions& connectionOptions) override;
    void sceneDidBecomeActive(platform::UIScene&) override {}
    void sceneWillResignActive(platform::UIScene&) override {}
    void sceneWillEnterForeground(platform::UIScene&) override {}
    void sceneDidEnterBackground(platform::UIScene&) override {}

    std::shared_ptr<platform::UIWindow> window() const override { return storedWindow; }
    void setWindow(std::shared_ptr<platform::UIWindow> window) override { storedWindow = std::move(window); }

private:
    std::shared_ptr<platform::UIWindow> storedWindow;
};

}  // namespace app
