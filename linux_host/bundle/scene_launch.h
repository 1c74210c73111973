#pragma once

#include <functional>
#include <memory>
#include <string>

#include "linux_host/bundle/main_bundle.h"
#include "platform/ui_kit.h"

namespace linux_host {

// The application object of this host: the default class, holding its delegate.
class HostApplication final : public platform::UIApplication {
public:
    explicit HostApplication(std::shared_ptr<platform::UIApplicationDelegate> delegate)
        : applicationDelegate(std::move(delegate)) {}
    std::shared_ptr<platform::UIApplicationDelegate> delegate() const override { return applicationDelegate; }

private:
    std::shared_ptr<platform::UIApplicationDelegate> applicationDelegate;
};

// A storyboard of the bundle: it knows only its initial view controller's
// class, which it makes by name through the class registry.
class BundleStoryboard final : public platform::UIStoryboard {
public:
    // An empty name means the storyboard has no initial view controller.
    explicit BundleStoryboard(std::string initialClassName) : initialClassName(std::move(initialClassName)) {}
    std::shared_ptr<platform::UIViewController> instantiateInitialViewController() override;

private:
    std::string initialClassName;
};

// What a window scene calls each time one of its windows is made key and visible.
using WindowShownObserver = std::function<void(const std::shared_ptr<platform::UIWindow>&)>;

// A storyboard-based launch hands the application delegate the first window
// made key and visible, as the phone's launch does for an app whose
// information file names a main storyboard. Otherwise the delegate's window
// stays as it is.
WindowShownObserver applicationWindowAssignment(const LaunchConfiguration& configuration,
                                                std::weak_ptr<platform::UIApplicationDelegate> delegate);

// Connects the main scene: makes the configured scene delegate and calls it
// as the system does when the scene connects and comes to the foreground.
// Empty when no scene delegate class has the configured name.
std::shared_ptr<platform::UISceneDelegate> connectMainScene(const LaunchConfiguration& configuration,
                                                            const std::shared_ptr<platform::UIWindowScene>& scene);

}  // namespace linux_host
