#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace linux_host {

// Where in the bundle the channel's page side posts its uploads:
// POST ?id=N&size=S with the S bytes as the body and the message key
// (message_key.h) in the header `uploadKeyHeader`.
inline constexpr std::string_view uploadPath = "/.native-channel/upload";
inline constexpr std::string_view uploadKeyHeader = "X-Native-Channel-Key";

// Long string options that are strict base64 leave the page as their bytes,
// posted to the bundle's upload address ahead of their call, which then names
// them by number instead of carrying the text: WebKit carries three quarters
// of the size as bytes far more cheaply than the text as a string. Native
// code makes the text again, exactly, as soon as the bytes arrive, so a call
// reads the same whichever way its strings came.
//
// The uploads of the current document wait here for their calls: from the
// moment each is admitted, while its body is read off the main thread, until
// its call claims the text. Main thread only.
class ChannelUploads {
public:
    // Whether an upload numbered `id` of `size` bytes may be received now:
    // nothing, and a place kept for it; or the reason it may not. Numbers only
    // grow within a document, so an admitted number is spent whatever becomes
    // of its upload.
    std::optional<std::string> admit(std::uint64_t id, std::uint64_t size);
    // The text of upload `id`, admitted in this document: it waits for its
    // call. Nothing is kept for an upload not admitted, or admitted in a
    // document before the current one.
    void keep(std::uint64_t id, std::string text);
    // Upload `id` came to nothing: its place is given up.
    void abandon(std::uint64_t id);
    // The text of upload `id`, once, if it has arrived.
    std::optional<std::string> claim(std::uint64_t id);
    // A new document starts: nothing of the old one's stays.
    void clear();

    // The uploads admitted and not yet claimed or abandoned.
    std::size_t pending() const { return texts.size(); }
    // Which document the uploads belong to: it changes with each clear(), so
    // that a body read for an earlier document is told apart.
    std::uint64_t document() const { return documents; }

private:
    // Nothing yet for an upload whose body is still being read.
    std::map<std::uint64_t, std::optional<std::string>> texts;
    std::optional<std::uint64_t> latest;
    std::uint64_t documents = 0;
};

// The parameters of an upload's address: ?id=N&size=S.
struct UploadParameters {
    std::uint64_t id = 0;
    std::uint64_t size = 0;
};

// Each parameter exactly once, numbers as plain decimal digits that fit;
// nothing for any other query.
std::optional<UploadParameters> uploadParameters(std::string_view query);

}  // namespace linux_host
