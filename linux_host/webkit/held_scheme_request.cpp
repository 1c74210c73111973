/*
 * Holds a WebKit scheme request so it can be answered later, and only on the main queue. `make`
 * returns a shared_ptr whose deleter posts to the main queue, where `fail` runs before the object
 * is deleted. Because `finish` and `fail` both do nothing once `finished` is set, that last `fail`
 * answers only a request nothing else answered.
 */
#include "linux_host/webkit/held_scheme_request.h"

#include <utility>

namespace linux_host {

HeldSchemeRequest::HeldSchemeRequest(WebKitURISchemeRequest* request)
    : request(GObjectPtr<WebKitURISchemeRequest>::retain(request)) {}

std::shared_ptr<HeldSchemeRequest> HeldSchemeRequest::make(WebKitURISchemeRequest* request,
                                                           std::shared_ptr<platform::DispatchQueue> mainQueue) {
    // The deleter may run on whichever thread drops the last reference. It captures the queue by
    // value, so the queue is still there when the deleter posts the fallback failure and the
    // delete.
    return std::shared_ptr<HeldSchemeRequest>(new HeldSchemeRequest(request), [mainQueue](HeldSchemeRequest* done) {
        mainQueue->async([done] {
            done->fail("The request was not answered");
            delete done;
        });
    });
}

void HeldSchemeRequest::finish(std::string body, const char* contentType) {
    // std::exchange sets `finished` and returns its old value, so a second finish or fail returns
    // here.
    if (std::exchange(finished, true)) return;
    // The body's bytes go to WebKit as they are, without a copy.
    auto* kept = new std::string(std::move(body));
    // The GBytes owns the heap string and deletes it when the last reference to the bytes goes,
    // which can be after this method returns, since the stream holds its own.
    GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, kept);
    const auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    webkit_uri_scheme_request_finish(request.get(), stream.get(), static_cast<gint64>(g_bytes_get_size(bytes)),
                                     contentType);
    g_bytes_unref(bytes);
}

void HeldSchemeRequest::fail(const char* message) {
    if (std::exchange(finished, true)) return;
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message);
    webkit_uri_scheme_request_finish_error(request.get(), error);
    g_error_free(error);
}

}  // namespace linux_host
