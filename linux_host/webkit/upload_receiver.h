#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <string_view>

#include "linux_host/page_channel/channel_uploads.h"
#include "shell/web_bridge_impl.h"

namespace linux_host {

// Takes one request for `uploadPath` into `uploads` (upload_body.h) and
// finishes it: empty when taken; otherwise an error, with one console line
// saying why. Main thread, in the bundle scheme's handler.
void receiveUpload(WebKitURISchemeRequest* request, WebKitWebView* view, std::string_view key,
                   ChannelUploads& uploads, const shell::Console& console);

}  // namespace linux_host
