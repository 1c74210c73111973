#include "linux_host/webkit/upload_receiver.h"

#include <new>
#include <optional>
#include <string>

#include "linux_host/bundle/bundle_path.h"
#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/webkit/upload_body.h"

namespace linux_host {
namespace {

std::optional<std::string> take(WebKitURISchemeRequest* request, WebKitWebView* view, std::string_view key,
                                ChannelUploads& uploads) {
    UploadRequest upload;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    upload.method = method ? method : "";
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* sentKey =
        headers ? soup_message_headers_get_one(headers, std::string(uploadKeyHeader).c_str()) : nullptr;
    if (sentKey) upload.key = sentKey;
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr);
    const char* query = uri ? g_uri_get_query(uri) : nullptr;
    upload.query = query ? query : "";
    const char* current = webkit_web_view_get_uri(view);
    upload.fromBundleDocument =
        webkit_uri_scheme_request_get_web_view(request) == view && current && isBundleURI(current);
    const auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    upload.body = body.get();
    std::optional<std::string> refusal;
    // A size within the limit can still be more than the machine has to
    // give; that must not end the program from inside WebKit's callback.
    try {
        refusal = takeUpload(upload, key, uploads);
    } catch (const std::bad_alloc&) {
        refusal = "there is no memory for it";
    }
    if (uri) g_uri_unref(uri);
    return refusal;
}

}  // namespace

void receiveUpload(WebKitURISchemeRequest* request, WebKitWebView* view, std::string_view key,
                   ChannelUploads& uploads, const shell::Console& console) {
    if (const auto refusal = take(request, view, key, uploads)) {
        console("⚡️  Refused an upload to the native channel: " + *refusal);
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "The upload was refused");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto empty = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
    webkit_uri_scheme_request_finish(request, empty.get(), 0, "text/plain");
}

}  // namespace linux_host
