#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <filesystem>
#include <functional>
#include <string>

#include "shell/web_bridge_impl.h"

namespace linux_host {

// Keeps the web view's frames in the bundle (navigation_policy.h): refuses
// navigations out of it and top documents that are not its pages, and loads
// the web application again should a top document leave it all the same.
// Made, used and destroyed on the main thread, within the web view's life.
class NavigationGuard {
public:
    NavigationGuard(WebKitWebView* view, std::filesystem::path webDirectory, shell::Console console,
                    std::function<void()> loadWebApplication);
    ~NavigationGuard();
    NavigationGuard(const NavigationGuard&) = delete;
    NavigationGuard& operator=(const NavigationGuard&) = delete;

    // A top document, at `uri`, was committed (the web view's one load-changed handler).
    void documentCommitted(const std::string& uri);

private:
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);

    WebKitWebView* view;
    std::filesystem::path webDirectory;
    shell::Console console;
    std::function<void()> loadWebApplication;
};

}  // namespace linux_host
