#include "linux_host/webkit/web_view_setup.h"

#include "linux_host/toolkit/web_process_extensions.h"
#include "linux_host/webkit/webdriver_access.h"

namespace linux_host {

GObjectPtr<WebKitWebContext> makeWebContext(const BridgedWebViewConfiguration& configuration) {
    auto context = toolkit::newWebContext(configuration.websiteDataDirectory);
    toolkit::enableSandbox(context.get());
    if (const auto& user = configuration.webProcessUser)
        toolkit::loadWebProcessExtensions(context.get(), user->extensionDirectory, user->uid, user->gid);
    if (configuration.webDriver) WebDriverAccess::allowOn(context.get());
    return context;
}

WebKitWebView* makeWebView(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                           const BridgedWebViewConfiguration& configuration) {
    WebKitWebView* view = WebDriverAccess::makeView(context, contentManager, configuration.webDriver.has_value());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, configuration.consoleMessagesToStandardError ? TRUE : FALSE);
    // Answers go to the document that is current when they arrive: one kept
    // in the back/forward cache and brought back would wait for its own forever.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, configuration.mockCaptureDevices);
    return view;
}

}  // namespace linux_host
