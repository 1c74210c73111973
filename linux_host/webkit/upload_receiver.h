#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <string_view>

#include "linux_host/bridge/bridge_uploads.h"
#include "shell/bridge.h"

namespace linuxhost {

// Takes one request for `uploadPath` into `uploads` (upload_body.h) and
// finishes it: empty when taken; otherwise an error, with one console line
// saying why. Main thread, in the bundle scheme's handler.
void receiveUpload(WebKitURISchemeRequest* request, WebKitWebView* view, std::string_view key,
                   BridgeUploads& uploads, const shell::Console& console);

}  // namespace linuxhost
