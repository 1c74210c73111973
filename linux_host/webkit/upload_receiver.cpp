/*
 * Handles a page's upload request in three steps. On the main thread the request is read into an
 * UploadRequest and admitted against the key and the shell's uploads. On the body queue its body
 * is read and encoded. Back on the main queue the text is kept under its id, or its place is
 * abandoned, and the request is finished. The uploads are held weakly and tagged with the document
 * current at admission, so a result for an earlier document, or for uploads that are gone, is
 * failed instead of kept.
 */
#include "linux_host/webkit/upload_receiver.h"

#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "linux_host/bundle/bundle_path.h"
#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/webkit/held_scheme_request.h"
#include "linux_host/webkit/upload_body.h"
#include "platform/queue_check.h"

namespace linux_host {
namespace {

std::string refusalLine(const std::string& why) { return "⚡️  Refused an upload to the native channel: " + why; }

std::variant<UploadParameters, std::string> admit(WebKitURISchemeRequest* request, const UploadReceiver& receiver,
                                                  ChannelUploads& uploads) {
    UploadRequest upload;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    upload.method = method ? method : "";
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* sentKey =
        headers ? soup_message_headers_get_one(headers, std::string(uploadKeyHeader).c_str()) : nullptr;
    if (sentKey) upload.key = sentKey;
    // The query stays percent-encoded; an address that does not parse leaves the query empty for
    // admitUpload to judge.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr);
    const char* query = uri ? g_uri_get_query(uri) : nullptr;
    upload.query = query ? query : "";
    const char* current = webkit_web_view_get_uri(receiver.view);
    upload.fromBundleDocument =
        webkit_uri_scheme_request_get_web_view(request) == receiver.view && current && isBundleURI(current);
    auto admitted = admitUpload(upload, receiver.key, uploads);
    // Freed only after admitUpload, because `upload.query` points into the GUri's memory.
    if (uri) g_uri_unref(uri);
    return admitted;
}

}  // namespace

void receiveUpload(WebKitURISchemeRequest* request, const UploadReceiver& receiver) {
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(receiver.mainQueue);
    auto held = HeldSchemeRequest::make(request, receiver.mainQueue);
    auto uploads = receiver.uploads.lock();
    if (!uploads) return;
    auto admitted = admit(request, receiver, *uploads);
    if (auto* refusal = std::get_if<std::string>(&admitted)) {
        receiver.console(refusalLine(*refusal));
        held->fail("The upload was refused");
        return;
    }
    const auto parameters = std::get<UploadParameters>(admitted);
    // Shared so that the same stream travels to the body queue and back to the main queue, where
    // it is released.
    auto body = std::make_shared<GObjectPtr<GInputStream>>(
        GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request)));
    // The document is taken now, at admission, to be compared with the current one when the text
    // comes back.
    receiver.bodyQueue->async([held = std::move(held), body = std::move(body), parameters,
                               document = uploads->document(), weakUploads = receiver.uploads,
                               mainQueue = receiver.mainQueue, console = receiver.console]() mutable {
        // Held by pointer so that the main-queue item can move the text into the uploads instead
        // of copying it.
        auto text = std::make_shared<std::string>();
        std::optional<std::string> refusal;
        // A size within the limit can still be more than the machine has to give.
        try {
            refusal = readUpload(body->get(), static_cast<std::size_t>(parameters.size), *text);
        } catch (const std::bad_alloc&) {
            *text = std::string();
            refusal = "there is no memory for it";
        }
        // WebKit's stream holds the request's form data, whose count of
        // references is the main thread's own: the stream goes back there.
        mainQueue->async([held, body = std::move(body), text, refusal, id = parameters.id, document, weakUploads,
                          console] {
            auto uploads = weakUploads.lock();
            // A new document has started since: nothing is kept for the old one.
            if (!uploads || uploads->document() != document) {
                held->fail("The upload's document is gone");
                return;
            }
            if (refusal) {
                // Frees the place admitUpload kept for this id.
                uploads->abandon(id);
                console(refusalLine(*refusal));
                held->fail("The upload was refused");
                return;
            }
            uploads->keep(id, std::move(*text));
            held->finish(std::string(), "text/plain");
        });
    });
}

}  // namespace linux_host
