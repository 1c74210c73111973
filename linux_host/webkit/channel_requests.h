#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <optional>
#include <string_view>

#include "linux_host/webkit/one_request_calls.h"
#include "linux_host/webkit/upload_receiver.h"

namespace linux_host {

// The page channel's paths in the bundle's scheme: its uploads, and, where
// the program turns them on, its calls in one request each.
struct ChannelRequests {
    UploadReceiver uploads;
    std::optional<OneRequestCalls> calls;
};

// Takes a request for one of the channel's paths and finishes it, in time;
// false for any other path, which the scheme then serves as a file. Main thread.
bool takeChannelRequest(std::string_view path, WebKitURISchemeRequest* request, const ChannelRequests& requests);

}  // namespace linux_host
