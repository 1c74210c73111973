#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
};

// The GLib log domain of the debug line each upload taken writes.
inline constexpr const char* uploadLogDomain = "softphone-bridge";

// Checks `request` against `key` and `uploads`' limits and keeps a place for
// it in `uploads`: its parameters, or why the upload was refused. Main thread.
std::variant<UploadParameters, std::string> admitUpload(const UploadRequest& request, std::string_view key,
                                                        ChannelUploads& uploads);

// Reads the whole body, which must be `size` bytes, into the tail of `text`,
// sized for the text, and makes the text there in place: nothing, or why the
// upload was refused. Throws std::bad_alloc when the machine cannot give the
// memory a size within the limit asks for. Any thread: the body queue's.
std::optional<std::string> readUpload(GInputStream* body, std::size_t size, std::string& text);

}  // namespace linux_host
