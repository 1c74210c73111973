#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <functional>
#include <memory>

#include "linux_host/gobject/gobject_ptr.h"
#include "platform/ui_kit.h"

namespace linux_host {

// A window as a real GTK window. The root view controller's view is loaded
// and shown when the window becomes visible (or when a root is set on a
// visible window). Main thread only.
class GtkUIWindow final : public platform::UIWindow, public std::enable_shared_from_this<GtkUIWindow> {
public:
    // `onKeyAndVisible` runs each time the window is made key and visible.
    explicit GtkUIWindow(std::function<void(const std::shared_ptr<platform::UIWindow>&)> onKeyAndVisible = {});
    ~GtkUIWindow() override;
    GtkUIWindow(const GtkUIWindow&) = delete;
    GtkUIWindow& operator=(const GtkUIWindow&) = delete;

    void setRootViewController(std::shared_ptr<platform::UIViewController> controller) override;
    void makeKeyAndVisible() override;
    bool isKeyWindow() const override { return key; }

    GtkWindow* gtkWindow() const { return window.get(); }

private:
    void showRootView();

    // GTK owns toplevel windows; this reference keeps the object for us.
    const GObjectPtr<GtkWindow> window;
    bool key = false;
    std::function<void(const std::shared_ptr<platform::UIWindow>&)> onKeyAndVisible;
};

// A window scene whose windows are GTK windows.
class GtkWindowScene final : public platform::UIWindowScene {
public:
    explicit GtkWindowScene(std::function<void(const std::shared_ptr<platform::UIWindow>&)> onKeyAndVisible = {})
        : onKeyAndVisible(std::move(onKeyAndVisible)) {}
    std::shared_ptr<platform::UIWindow> makeWindow() override;

private:
    std::function<void(const std::shared_ptr<platform::UIWindow>&)> onKeyAndVisible;
};

}  // namespace linux_host
