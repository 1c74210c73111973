/*
 * Takes a call from the page as a POST to the bundle's scheme and answers it through a
 * HeldSchemeRequest. `receiveCallRequest` first checks on the main thread that the request carries
 * the key and comes from the view's bundle document. It then reads and decodes the body on the
 * body queue. A refused call gets a JSON reply, a dropped one a console line and a failure, and a
 * decoded one goes to the bridge, whose answer is posted back to the main queue. A request that no
 * branch answers is failed when its last reference goes.
 */
#include "linux_host/webkit/one_request_calls.h"

#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "linux_host/bundle/bundle_path.h"
#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/webkit/held_scheme_request.h"
#include "linux_host/page_channel/answer_script.h"
#include "linux_host/page_channel/call_limits.h"
#include "linux_host/page_channel/call_text.h"
#include "linux_host/page_channel/channel_uploads.h"
#include "linux_host/page_channel/message_key.h"
#include "platform/queue_check.h"

namespace linux_host {
namespace {

// The longest body read: a call carrying the longest upload's text, and room beside it.
constexpr std::size_t maxBodyBytes = calllimits::maxUploadBytes / 3 * 4 + 1024 * 1024;

// Why the request may not carry a call, or nothing. Main thread.
const char* refusal(WebKitURISchemeRequest* request, const OneRequestCalls& calls) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A method other than POST is refused before any key check.
    if (!method || std::string_view(method) != "POST") return "only a POST carries a call";
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* sentKey =
        headers ? soup_message_headers_get_one(headers, std::string(uploadKeyHeader).c_str()) : nullptr;
    const char* current = webkit_web_view_get_uri(calls.view);
    // The sent key must match, the request must come from this view, and the view must currently
    // show a bundle address. Any failure gives the same reason.
    if (!sentKey || !isMessageKey(sentKey, calls.key) || webkit_uri_scheme_request_get_web_view(request) != calls.view ||
        !current || !isBundleURI(current)) {
        return "it did not come from the application's top document";
    }
    return nullptr;
}

// The whole body, or nothing when it cannot be read or is too long. Body queue.
std::optional<std::string> readBody(GInputStream* body) {
    std::string text;
    // A request without a body reads as empty text, not as a failure.
    if (!body) return text;
    char chunk[64 * 1024];
    for (;;) {
        gsize got = 0;
        // read_all fills the chunk unless the stream ends, so a short count marks the end. For
        // example, a 100 KiB body takes one full 64 KiB read and one of 36 KiB. A read error gives
        // nothing.
        if (!g_input_stream_read_all(body, chunk, sizeof chunk, &got, nullptr, nullptr)) return std::nullopt;
        // Checked before appending, so the text never grows past maxBodyBytes.
        if (text.size() + got > maxBodyBytes) return std::nullopt;
        text.append(chunk, got);
        // A body whose size is an exact multiple of 64 KiB ends with a final read of zero bytes.
        if (got < sizeof chunk) return text;
    }
}

}  // namespace

void receiveCallRequest(WebKitURISchemeRequest* request, const OneRequestCalls& calls) {
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(calls.mainQueue);
    // Held from the start, so every path below, the refusal included, answers the request.
    auto pending = HeldSchemeRequest::make(request, calls.mainQueue);
    if (const char* why = refusal(request, calls)) {
        calls.console(std::string("⚡️  Refused a call to the native channel: ") + why);
        pending->fail("The call was refused");
        return;
    }
    // Shared, so the stream can travel to the body queue and then back to the main queue for
    // release.
    auto body = std::make_shared<GObjectPtr<GInputStream>>(
        GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request)));
    calls.bodyQueue->async([pending = std::move(pending), body = std::move(body),
                            bridge = calls.bridge, mainQueue = calls.mainQueue, console = calls.console]() mutable {
        std::optional<std::string> text;
        // Starts as the unreadable-body case, which stands when readBody gives nothing.
        CallText call = DroppedMessage{"⚡️  Ignored a call to the native channel: its body could not be read"};
        try {
            text = readBody(body->get());
            if (text) call = readCallText(*text);
        } catch (const std::bad_alloc&) {
            call = DroppedMessage{"⚡️  Ignored a call to the native channel: there is no memory for it"};
        }
        text.reset();
        // WebKit's stream holds the request's form data, whose count of
        // references is the main thread's own: the stream goes back there.
        mainQueue->async([body = std::move(body)] {});
        if (auto* refused = std::get_if<RefusedCall>(&call)) {
            // A refused call is still answered, with a JSON reply carrying false and the refusal
            // message.
            mainQueue->async([pending, answer = replyText(false, platform::JsonValue(refused->message))]() mutable {
                pending->finish(std::move(answer), "application/json");
            });
        } else if (auto* dropped = std::get_if<DroppedMessage>(&call)) {
            // A dropped call gets a console line, and the request fails without a reply body.
            mainQueue->async([pending, console, line = dropped->line] {
                console(line);
                pending->fail("The call was not taken");
            });
        } else {
            auto& decoded = std::get<DecodedCall>(call);
            bridge->handleCall(shell::IncomingCall{
                std::move(decoded.service), std::move(decoded.method), std::move(decoded.options),
                // On the answering thread: the main thread only hands the text over.
                [pending, mainQueue](shell::CallAnswer answer) {
                    // A resolved answer sends its result; any other sends its message as a JSON
                    // string. The reply text is built on the answering thread.
                    auto payload = answer.resolved ? std::move(answer.result) : platform::JsonValue(std::move(answer.message));
                    mainQueue->async([pending, text = replyText(answer.resolved, std::move(payload))]() mutable {
                        pending->finish(std::move(text), "application/json");
                    });
                }});
        }
    });
}

}  // namespace linux_host
