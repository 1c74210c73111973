#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace linux_host {

// Takes a request for one of the page channel's paths (an upload, a call) and
// finishes it; false when the path is none of them or there is nobody to take
// it any more (the request is then served as a file).
using ChannelRequestTaker = std::function<bool(std::string_view path, WebKitURISchemeRequest*)>;

// Serves the bundle's address, app://bundle/, from the files under `root` as
// a web server would (bundle_response.h): status, Content-Type,
// Content-Length, byte ranges, index.html for a document's history route.
// Each file streams from the descriptor opened and checked for it, read on
// GIO's worker threads (file_slice_stream.h), so a large file neither sits
// in memory nor holds up the main thread. The scheme is registered secure
// and CORS-enabled. Every answer carries `contentSecurityPolicy` as its
// Content-Security-Policy header: the bundle's documents and the workers
// started from its scripts keep to it (network_allow_list.h). Main thread,
// before the context's first web view loads.
void registerBundleScheme(WebKitWebContext* context, std::filesystem::path root, std::string contentSecurityPolicy,
                          ChannelRequestTaker takeChannelRequest);

}  // namespace linux_host
