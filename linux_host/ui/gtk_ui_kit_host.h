#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui_kit.h"
#include "shell/application_event_forwarder.h"

namespace linux_host {

// The user-interface framework's host side on GTK: plain views are GTK boxes,
// storyboards are the bundle's descriptions naming their initial view
// controller's class, and the web shell comes from `makeBridgedWebView`.
class GtkUIKitHost final : public platform::UIKitHost {
public:
    using BridgedWebViewFactory = std::function<std::unique_ptr<platform::BridgedWebView>()>;

    // `storyboards` maps a storyboard's name to the class name of its
    // initial view controller (empty when it names none).
    GtkUIKitHost(std::map<std::string, std::string> storyboards, BridgedWebViewFactory makeBridgedWebView);

    std::shared_ptr<platform::UIView> makePlainView() override;
    std::unique_ptr<platform::BridgedWebView> makeBridgedWebView() override;
    std::shared_ptr<platform::UIStoryboard> storyboard(const std::string& name, platform::NSBundle* bundle) override;
    platform::ApplicationEventForwarder& applicationEventForwarder() override { return forwarder; }

private:
    std::map<std::string, std::string> storyboards;
    BridgedWebViewFactory bridgedWebViewFactory;
    shell::ApplicationEventForwarder forwarder;
};

}  // namespace linux_host
