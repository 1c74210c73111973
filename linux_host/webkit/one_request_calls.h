#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <memory>
#include <string>
#include <string_view>

#include "linux_host/page_channel/channel_scripts.h"
#include "platform/dispatch.h"
#include "shell/web_bridge_impl.h"

namespace linux_host {

// The single transport, measured beside the messages (bench/service_calls):
// each call is one POST to `callPath` of the bundle, its body the JSON text of
// [service, method, options] (call_text.h), the message key in the header
// `uploadKeyHeader`, and its answer the response's body, the JSON text of
// [true, value] or [false, message]. Only the softphone-bench program turns it on.
using channel_scripts::callPath;

struct OneRequestCalls {
    WebKitWebView* view = nullptr;
    std::string key;
    std::shared_ptr<shell::WebBridgeImpl> bridge;
    std::shared_ptr<platform::DispatchQueue> mainQueue;
    // Where bodies are read and parsed, off the main thread.
    std::shared_ptr<platform::DispatchQueue> bodyQueue;
    shell::Console console;
};

// Main thread, in the bundle scheme's handler: checks where the request came
// from, then reads and parses its body on `bodyQueue`, hands the call to the
// bridge and finishes the request with its answer on the main thread. Every
// request is finished once: with the answer, or as an error with one console line.
void receiveCallRequest(WebKitURISchemeRequest* request, const OneRequestCalls& calls);

}  // namespace linux_host
