#pragma once

#include "linux_host/toolkit/toolkit.h"

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/webkit/webkit_bridged_web_view.h"

namespace linux_host {

// The web view the shell is built on, as `configuration` asks for it: its
// context (website data, the web process's sandbox, WebDriver's access) and
// its settings. Main thread; the bundle's scheme is registered on the context
// before the view loads anything.
GObjectPtr<WebKitWebContext> makeWebContext(const BridgedWebViewConfiguration& configuration);
WebKitWebView* makeWebView(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                           const BridgedWebViewConfiguration& configuration);

}  // namespace linux_host
