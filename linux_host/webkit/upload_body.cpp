#include "linux_host/webkit/upload_body.h"

#include <utility>

#include "linux_host/page_channel/message_key.h"
#include "recordings/base64.h"

namespace linux_host {
namespace {

// Reads the whole body into the last `size` characters of `text`: nothing,
// or why not.
std::optional<std::string> readBody(GInputStream* body, std::string& text, std::size_t size) {
    if (!body) {
        if (size == 0) return std::nullopt;
        return "it has no body";
    }
    gsize got = 0;
    char extra = 0;
    gsize more = 0;
    GError* error = nullptr;
    // WebKit hands the body over from memory, so reading it does not wait;
    // the copy and the encoding are the bulk of the work.
    const bool read = g_input_stream_read_all(body, text.data() + text.size() - size, size, &got, nullptr, &error) &&
                      g_input_stream_read_all(body, &extra, 1, &more, nullptr, &error);
    if (!read) {
        std::string why = std::string("its body could not be read: ") + error->message;
        g_error_free(error);
        return why;
    }
    if (got != size || more != 0) return "its body is not the size it gave";
    return std::nullopt;
}

}  // namespace

std::variant<UploadParameters, std::string> admitUpload(const UploadRequest& request, std::string_view key,
                                                        ChannelUploads& uploads) {
    if (request.method != "POST") return "only a POST carries an upload";
    if (!request.key || !isMessageKey(*request.key, key) || !request.fromBundleDocument) {
        return "it did not come from the application's top document";
    }
    const auto parameters = uploadParameters(request.query);
    if (!parameters) return "its address is not ?id=N&size=S";
    if (auto refusal = uploads.admit(parameters->id, parameters->size)) return std::move(*refusal);
    return *parameters;
}

std::optional<std::string> readUpload(GInputStream* body, std::size_t size, std::string& text) {
    text.assign(recordings::base64Length(size), '\0');
    if (auto refusal = readBody(body, text, size)) {
        text = std::string();
        return refusal;
    }
    recordings::encodeBase64InPlace(text, size);
    // Off unless G_MESSAGES_DEBUG names the domain: tests tell by it which
    // way a string went.
    g_log(uploadLogDomain, G_LOG_LEVEL_DEBUG, "Took an upload of %zu bytes", size);
    return std::nullopt;
}

}  // namespace linux_host
