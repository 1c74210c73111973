/*
 * Answers requests for the bundle's custom scheme in WebKit. registerBundleScheme() marks the
 * scheme secure and CORS-enabled and hands serve() a heap BundleScheme that lives until the
 * context drops the handler. For each request, serve() first offers the path to the channel taker.
 * It then builds a BundleRequest from the URI, Accept, Range and method, and lets
 * respondFromBundle() decide status, headers and body. The result becomes a
 * WebKitURISchemeResponse whose body streams from an opened file slice or from the answer's text.
 */
#include "linux_host/webkit/bundle_scheme.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "linux_host/bundle/bundle_path.h"
#include "linux_host/bundle/bundle_response.h"
#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/webkit/file_slice_stream.h"

namespace linux_host {
namespace {

// Per-scheme data read by every serve() call; owned by the registration and deleted by its destroy
// notify.
struct BundleScheme {
    std::filesystem::path root;
    std::string contentSecurityPolicy;
    ChannelRequestTaker takeChannelRequest;
};

std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (!value) return std::nullopt;
    return std::string(value);
}

// A file answer hands its descriptor to the slice stream, which then closes it. A text answer is
// copied into GBytes, and the memory stream keeps its own reference, so this one can be dropped.
GInputStream* bodyOf(BundleResponse& response) {
    if (response.file) return newFileSliceStream(response.file->release(), response.offset, response.length);
    GBytes* bytes = g_bytes_new(response.text.data(), response.text.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

// Main thread: decides the answer and opens the file it sends, whose bytes
// are read on GIO's worker threads as WebKit asks for them.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& scheme = *static_cast<BundleScheme*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Channel paths win over files; when the taker declines, the same path is served from the
    // bundle.
    if (path && scheme.takeChannelRequest && scheme.takeChannelRequest(path, request)) return;

    SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
    BundleRequest bundleRequest;
    bundleRequest.uri = webkit_uri_scheme_request_get_uri(request);
    // A missing Accept header counts as empty text.
    bundleRequest.forDocument = acceptsDocument(header(requestHeaders, "Accept").value_or(""));
    bundleRequest.range = header(requestHeaders, "Range");
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    bundleRequest.headOnly = method && std::string_view(method) == "HEAD";
    auto answer = respondFromBundle(scheme.root, bundleRequest);

    const auto body = GObjectPtr<GInputStream>::adopt(bodyOf(answer));
    const auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(body.get(), static_cast<gint64>(answer.length)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), answer.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // Every document and worker of the bundle keeps to the policy; one a page
    // sets itself applies on top of it.
    soup_message_headers_replace(headers, "Content-Security-Policy", scheme.contentSecurityPolicy.c_str());
    // The response takes the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void registerBundleScheme(WebKitWebContext* context, std::filesystem::path root, std::string contentSecurityPolicy,
                          ChannelRequestTaker takeChannelRequest) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, bundleScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bundleScheme);
    webkit_web_context_register_uri_scheme(
        context, bundleScheme, serve,
        new BundleScheme{std::move(root), std::move(contentSecurityPolicy), std::move(takeChannelRequest)},
        [](gpointer data) { delete static_cast<BundleScheme*>(data); });
}

}  // namespace linux_host
