/*
 * Answers the UI framework's requests with GTK-backed pieces: plain views wrap a new vertical GTK
 * box, bridged web views come from the factory given at construction, and storyboards are looked
 * up by name.
 */
#include "linux_host/ui/gtk_ui_kit_host.h"

#include "linux_host/toolkit/toolkit.h"

#include <utility>

#include "linux_host/bundle/scene_launch.h"
#include "linux_host/ui/gtk_widget_view.h"

namespace linux_host {

GtkUIKitHost::GtkUIKitHost(std::map<std::string, std::string> storyboards, BridgedWebViewFactory makeBridgedWebView)
    : storyboards(std::move(storyboards)), bridgedWebViewFactory(std::move(makeBridgedWebView)) {}

std::shared_ptr<platform::UIView> GtkUIKitHost::makePlainView() {
    return std::make_shared<GtkWidgetView>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
}

std::unique_ptr<platform::BridgedWebView> GtkUIKitHost::makeBridgedWebView() {
    // Without a factory no web view is offered.
    return bridgedWebViewFactory ? bridgedWebViewFactory() : nullptr;
}

std::shared_ptr<platform::UIStoryboard> GtkUIKitHost::storyboard(const std::string& name, platform::NSBundle*) {
    const auto it = storyboards.find(name);
    // An unknown name gives null.
    if (it == storyboards.end()) return nullptr;
    return std::make_shared<BundleStoryboard>(it->second);
}

}  // namespace linux_host
