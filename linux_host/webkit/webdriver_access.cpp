/*
 * Lets a WebDriver session drive the program's one web view. The context must allow automation
 * before the view is made, and the view must be made for automation. An instance then listens on
 * the context for a session to start and on the view for its close. A starting session learns the
 * program's name and version from the hooks and gets the view through create-web-view; a close of
 * the view reports the session's end.
 */
#include "linux_host/webkit/webdriver_access.h"

#include <utility>

namespace linux_host {

void WebDriverAccess::allowOn(WebKitWebContext* context) { webkit_web_context_set_automation_allowed(context, TRUE); }

WebKitWebView* WebDriverAccess::makeView(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                                         bool forDriver) {
    // A session takes only a view made for automation.
    return toolkit::newWebView(context, contentManager, forDriver);
}

WebDriverAccess::WebDriverAccess(WebKitWebContext* context, WebKitWebView* view, WebDriverHooks hooks)
    : context(context), view(view), hooks(std::move(hooks)) {
    // This object is the data of every handler it connects, which is how the destructor removes
    // all of them from both the context and the view.
    g_signal_connect(context, "automation-started", G_CALLBACK(started), this);
    g_signal_connect(view, "close", G_CALLBACK(closed), this);
}

WebDriverAccess::~WebDriverAccess() {
    g_signal_handlers_disconnect_by_data(context, this);
    g_signal_handlers_disconnect_by_data(view, this);
}

void WebDriverAccess::started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& self = *static_cast<WebDriverAccess*>(data);
    // Name and version come from the hooks' identity, each version part cast to guint64; the info
    // is unreffed here once it is handed to the session.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self.hooks.identity.name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(self.hooks.identity.major),
                                        static_cast<guint64>(self.hooks.identity.minor),
                                        static_cast<guint64>(self.hooks.identity.micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The same data goes with this handler, so the session's request for a view is answered by
    // this instance.
    g_signal_connect(session, "create-web-view", G_CALLBACK(createWebView), data);
    if (self.hooks.sessionStarted) self.hooks.sessionStarted();
}

// The program has one window: a session gets the view it shows, once.
WebKitWebView* WebDriverAccess::createWebView(WebKitAutomationSession*, gpointer data) {
    auto& self = *static_cast<WebDriverAccess*>(data);
    // A second request gets no view, since the one window cannot be handed out twice.
    if (self.viewGiven) return nullptr;
    self.viewGiven = true;
    return self.view;
}

void WebDriverAccess::closed(WebKitWebView*, gpointer data) {
    auto& self = *static_cast<WebDriverAccess*>(data);
    // Each close of the view counts as the session's end; the hook, when set, decides what
    // follows.
    if (self.hooks.sessionEnded) self.hooks.sessionEnded();
}

}  // namespace linux_host
