/*
 * Builds and shows a window for each connecting window scene, rooted in storyboard "Main"'s
 * initial controller.
 */
#include "app/scene_delegate.h"

namespace app {
namespace {
const platform::NSClassRegistration<SceneDelegate> registration("SceneDelegate");
}

void SceneDelegate::sceneWillConnectTo(const std::shared_ptr<platform::UIScene>& scene,
                                       const platform::UISceneSession&, const platform::UISceneConnectionOptions&) {
    const auto windowScene = std::dynamic_pointer_cast<platform::UIWindowScene>(scene);
    if (!windowScene) return;
    auto newWindow = windowScene->makeWindow();
    auto storyboard = platform::UIStoryboard::named("Main");
    // If the storyboard is missing, the window is still shown, with no root controller.
    newWindow->setRootViewController(storyboard ? storyboard->instantiateInitialViewController() : nullptr);
    storedWindow = newWindow;
    newWindow->makeKeyAndVisible();
}

}  // namespace app
