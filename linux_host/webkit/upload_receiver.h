#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <memory>
#include <string>

#include "linux_host/page_channel/channel_uploads.h"
#include "platform/dispatch.h"
#include "shell/web_bridge_impl.h"

namespace linux_host {

struct UploadReceiver {
    WebKitWebView* view = nullptr;
    std::string key;
    // The current document's uploads; the shell's, read on the main thread.
    std::weak_ptr<ChannelUploads> uploads;
    std::shared_ptr<platform::DispatchQueue> mainQueue;
    // Where bodies are read and made into their text, off the main thread, in
    // the order they came.
    std::shared_ptr<platform::DispatchQueue> bodyQueue;
    shell::Console console;
};

// Takes one request for `uploadPath` (upload_body.h): admitted on the main
// thread, its body read and made into text on the body queue, then kept in
// the uploads and the request finished, empty, on the main thread; a refusal
// finishes it as an error, with one console line saying why. The page posts
// the call that claims an upload only once its request is finished, so calls
// read their uploads in order. Main thread, in the bundle scheme's handler.
void receiveUpload(WebKitURISchemeRequest* request, const UploadReceiver& receiver);

}  // namespace linux_host
