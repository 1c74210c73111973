#pragma once

#include "linux_host/toolkit/toolkit.h"

#include "linux_host/webkit/webdriver_hooks.h"

namespace linux_host {

// Hands the web view to a WebDriver driver's session: the context must allow
// automation and the view be made for it (webdriver_access.cpp). The driver
// gets the one view the program shows; closing it (deleting the session)
// ends the program. Made, used and destroyed on the main thread, within the
// web view's life.
class WebDriverAccess {
public:
    WebDriverAccess(WebKitWebContext* context, WebKitWebView* view, WebDriverHooks hooks);
    ~WebDriverAccess();
    WebDriverAccess(const WebDriverAccess&) = delete;
    WebDriverAccess& operator=(const WebDriverAccess&) = delete;

    // Allows automation on `context`; call before making the view.
    static void allowOn(WebKitWebContext* context);
    // A view made so that it can be given to a session, when it is for a driver.
    static WebKitWebView* makeView(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                                   bool forDriver);

private:
    static void started(WebKitWebContext*, WebKitAutomationSession*, gpointer);
    static WebKitWebView* createWebView(WebKitAutomationSession*, gpointer);
    static void closed(WebKitWebView*, gpointer);

    WebKitWebContext* context;
    WebKitWebView* view;
    WebDriverHooks hooks;
    bool viewGiven = false;
};

}  // namespace linux_host
