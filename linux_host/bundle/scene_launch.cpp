/*
 * Builds a launch from a LaunchConfiguration. Storyboards make their initial view controller by
 * class name through the registry. A window-shown observer gives the application delegate its
 * window. connectMainScene makes the scene delegate and drives its connect, foreground and active
 * calls, in that order.
 */
#include "linux_host/bundle/scene_launch.h"

#include <utility>

namespace linux_host {
namespace {

// What a storyboard hands to the controllers it makes; they read nothing from it.
class StoryboardCoder final : public platform::NSCoder {};

}  // namespace

std::shared_ptr<platform::UIViewController> BundleStoryboard::instantiateInitialViewController() {
    // An empty class name yields no controller without asking the registry.
    if (initialClassName.empty()) return nullptr;
    StoryboardCoder coder;
    return platform::NSClassRegistry::makeViewController(initialClassName, &coder);
}

WindowShownObserver applicationWindowAssignment(const LaunchConfiguration& configuration,
                                                std::weak_ptr<platform::UIApplicationDelegate> delegate) {
    // Without a main storyboard the observer is empty, so shown windows never touch the delegate's
    // window.
    if (!configuration.mainStoryboardName) return {};
    return [delegate = std::move(delegate)](const std::shared_ptr<platform::UIWindow>& window) {
        // The observer holds the delegate only weakly; once the delegate is gone, shown windows
        // are ignored.
        const auto target = delegate.lock();
        // Only while the delegate has no window: the first window shown becomes its window, and
        // later ones leave it unchanged.
        if (target && !target->window()) target->setWindow(window);
    };
}

std::shared_ptr<platform::UISceneDelegate> connectMainScene(const LaunchConfiguration& configuration,
                                                            const std::shared_ptr<platform::UIWindowScene>& scene) {
    auto sceneDelegate = platform::NSClassRegistry::makeSceneDelegate(configuration.sceneDelegateClassName);
    // An unknown class name makes no lifecycle calls at all.
    if (!sceneDelegate) return nullptr;
    const platform::UISceneSession session{"UIWindowSceneSessionRoleApplication",
                                           configuration.sceneConfigurationName};
    sceneDelegate->sceneWillConnectTo(scene, session, platform::UISceneConnectionOptions{});
    sceneDelegate->sceneWillEnterForeground(*scene);
    sceneDelegate->sceneDidBecomeActive(*scene);
    return sceneDelegate;
}

}  // namespace linux_host
