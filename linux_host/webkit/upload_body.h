#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

#include "linux_host/page_channel/channel_uploads.h"

namespace linux_host {

// One request to the bundle's upload address (channel_uploads.h), as the
// bundle scheme's handler received it.
struct UploadRequest {
    std::string_view method;
    // The value of `uploadKeyHeader`, if there was one.
    std::optional<std::string_view> key;
    // The address's query, without "?".
    std::string_view query;
    // Whether it came from the web view while that shows a bundle document.
    bool fromBundleDocument = false;
    // Lent for the call; nothing for a request without a body.
    GInputStream* body = nullptr;
};

// The GLib log domain of the debug line each upload taken writes.
inline constexpr const char* uploadLogDomain = "softphone-bridge";

// Checks `request` against `key` and `uploads`' limits, reads its body into
// the tail of one string sized for the text, makes the text in place and
// keeps it in `uploads`. Nothing, or why the upload was refused. Throws
// std::bad_alloc when the machine cannot give the memory a size within the
// limit asks for. Main thread only.
std::optional<std::string> takeUpload(const UploadRequest& request, std::string_view key, ChannelUploads& uploads);

}  // namespace linux_host
