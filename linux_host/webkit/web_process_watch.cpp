/*
 * Watches the web view's web process and answers its loss. On each end it asks WebProcessEnds what
 * follows, writes the line on standard error, then reloads the web application or ends the program
 * through the callbacks it was given. The destructor removes every handler that carries this
 * object, so the signal never reaches a destroyed watch.
 */
#include "linux_host/webkit/web_process_watch.h"

#include <iostream>
#include <utility>

namespace linux_host {
namespace {

// WebKit's termination reasons in the shell's own terms; a value outside the three known ones is
// told as a crash.
WebProcessEnd reasonOf(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return WebProcessEnd::crashed;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return WebProcessEnd::exceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return WebProcessEnd::terminatedByAPI;
    }
    return WebProcessEnd::crashed;
}

}  // namespace

WebProcessWatch::WebProcessWatch(WebKitWebView* view, AfterWebProcessEnd next,
                                 std::function<void()> loadWebApplication, std::function<void()> endProgram)
    : view(view), ends(next), loadWebApplication(std::move(loadWebApplication)), endProgram(std::move(endProgram)) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(terminated), this);
}

WebProcessWatch::~WebProcessWatch() { g_signal_handlers_disconnect_by_data(view, this); }

void WebProcessWatch::terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* watch = static_cast<WebProcessWatch*>(data);
    // Asked on every end, even when the answer is overridden below, so the run of quick ends stays
    // counted.
    const auto wanted = watch->ends.next(std::chrono::steady_clock::now());
    // Without an endProgram callback nothing can end the program, so the page is loaded again
    // whatever was configured, and the line says so.
    const auto next = watch->endProgram ? wanted : AfterWebProcessEnd::reloadPage;
    // The line is written before either callback runs, so it is out even when the callback ends
    // the program.
    std::cerr << (webProcessEndLine(reasonOf(reason), next) + "\n") << std::flush;  // one write
    if (next == AfterWebProcessEnd::reloadPage) {
        watch->loadWebApplication();
    } else {
        watch->endProgram();
    }
}

}  // namespace linux_host
