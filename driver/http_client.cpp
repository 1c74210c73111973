/*
 * Sends HTTP requests asynchronously through a libsoup session: sendRequest builds the message,
 * puts it with the callback in a heap Pending, and answered finishes the read, fills an HttpReply,
 * drops the message and calls `done` on the main loop.
 */
#include "driver/http_client.h"

#include <memory>

namespace driver {
namespace {

struct Pending {
    HttpDone done;
    SoupMessage* message;
};

void answered(GObject* source, GAsyncResult* result, gpointer data) {
    // Owns the Pending from here, so it is freed on every return.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    HttpReply reply;
    // A failed exchange leaves status 0 and an empty body; the error itself is cleared, not passed
    // on.
    if (bytes != nullptr) {
        reply.status = soup_message_get_status(pending->message);
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        reply.body.assign(text != nullptr ? text : "", size);
        g_bytes_unref(bytes);
    }
    g_clear_error(&error);
    g_object_unref(pending->message);
    pending->done(std::move(reply));
}

}  // namespace

SoupSession* newLoopbackSession() {
    // A timeout of 0 sets no I/O limit, so slow commands are not cut off; idle connections close
    // after 30 seconds.
    SoupSession* session = soup_session_new_with_options("timeout", 0u, "idle-timeout", 30u, "max-conns", 1024,
                                                         "max-conns-per-host", 64, nullptr);
    // No proxy resolver, so requests go straight to the loopback drivers.
    soup_session_set_proxy_resolver(session, nullptr);
    return session;
}

void sendRequest(SoupSession* session, const std::string& method, const std::string& url,
                 const std::optional<std::string>& body, HttpDone done) {
    SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
    // A URL libsoup cannot parse gives an empty reply (status 0) at once, before this returns.
    if (message == nullptr) {
        done({});
        return;
    }
    if (body) {
        GBytes* bytes = g_bytes_new(body->data(), body->size());
        soup_message_set_request_body_from_bytes(message, "application/json; charset=utf-8", bytes);
        g_bytes_unref(bytes);
    }
    // The message's reference moves into Pending and is dropped in answered.
    auto* pending = new Pending{std::move(done), message};
    soup_session_send_and_read_async(session, message, G_PRIORITY_DEFAULT, nullptr, answered, pending);
}

}  // namespace driver
