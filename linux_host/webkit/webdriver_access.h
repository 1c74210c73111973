#pragma once

#include <webkit/webkit.h>

#include "linux_host/webkit/webdriver_hooks.h"

namespace linuxhost {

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
    // The construction properties a view needs to be given to a session; a
    // view not for a driver keeps its website data in `ownSession`.
    static WebKitWebView* makeView(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                                   WebKitNetworkSession* ownSession, bool forDriver);

private:
    static void started(WebKitWebContext*, WebKitAutomationSession*, gpointer);
    static WebKitWebView* createWebView(WebKitAutomationSession*, gpointer);
    static void closed(WebKitWebView*, gpointer);

    WebKitWebContext* context;
    WebKitWebView* view;
    WebDriverHooks hooks;
    bool viewGiven = false;
};

}  // namespace linuxhost
