#pragma once

#include "linux_host/toolkit/toolkit.h"

#include "linux_host/webkit/permission_policy.h"

namespace linux_host {

// Answers what the web view's pages ask permission for (permission_policy.h);
// with MicrophoneSetting::ask, a dialog naming the page's origin asks the
// person. Tells the Permissions API's queries the same. Made, used and
// destroyed on the main thread, within the web view's life.
class PermissionRequests {
public:
    PermissionRequests(WebKitWebView* view, MicrophoneSetting microphone);
    ~PermissionRequests();
    PermissionRequests(const PermissionRequests&) = delete;
    PermissionRequests& operator=(const PermissionRequests&) = delete;

private:
    static gboolean requested(WebKitWebView*, WebKitPermissionRequest*, gpointer);
    static gboolean queried(WebKitWebView*, WebKitPermissionStateQuery*, gpointer);

    WebKitWebView* view;
    MicrophoneSetting microphone;
};

}  // namespace linux_host
