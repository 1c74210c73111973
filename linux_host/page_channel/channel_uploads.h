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
// The uploads of the current document wait here for their calls. Main thread only.
class ChannelUploads {
public:
    // Whether an upload numbered `id` of `size` bytes may be received now:
    // nothing, or the reason it may not. Numbers only grow within a document,
    // so an admitted number is spent whatever becomes of its upload.
    std::optional<std::string> admit(std::uint64_t id, std::uint64_t size);
    // The text of upload `id`, admitted before, waiting for its call.
    void keep(std::uint64_t id, std::string text);
    // The text of upload `id`, once.
    std::optional<std::string> claim(std::uint64_t id);
    // A new document starts: nothing of the old one's stays.
    void clear();

    std::size_t pending() const { return texts.size(); }

private:
    std::map<std::uint64_t, std::string> texts;
    std::optional<std::uint64_t> latest;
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
