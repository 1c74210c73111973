#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <functional>

#include "linux_host/webkit/web_process_end.h"

namespace linux_host {

// Tells on standard error when the web view's web process ends under it, and
// then loads the web application again or ends the program. Made, used and
// destroyed on the main thread, within the web view's life.
class WebProcessWatch {
public:
    WebProcessWatch(WebKitWebView* view, AfterWebProcessEnd next, std::function<void()> loadWebApplication,
                    std::function<void()> endProgram);
    ~WebProcessWatch();
    WebProcessWatch(const WebProcessWatch&) = delete;
    WebProcessWatch& operator=(const WebProcessWatch&) = delete;

private:
    static void terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

    WebKitWebView* view;
    WebProcessEnds ends;
    std::function<void()> loadWebApplication;
    std::function<void()> endProgram;
};

}  // namespace linux_host
