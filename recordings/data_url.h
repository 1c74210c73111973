#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recordings/base64.h"

namespace recordings {

// The base64 payload of `text`: a leading "data:<type>;base64," header, as a
// browser's file reader puts before the payload, is cut off (ASCII case and
// whitespace before it do not matter). Text without such a header is given
// back whole.
std::string_view withoutDataUrlHeader(std::string_view text);

// "data:<mimeType>;base64,<payload>" of bytes that arrive in pieces, as a
// file does while it is read: each piece is encoded straight into the URL,
// whose room is reserved once, so the bytes themselves are never held whole.
class DataUrlWriter {
public:
    // `byteCount` is how many bytes are expected; more or fewer may come, at
    // the cost of growing the URL or of unused room.
    DataUrlWriter(std::string_view mimeType, std::uint64_t byteCount);

    void append(std::span<const std::uint8_t> bytes) { encoder.append(bytes, url); }

    // The URL, its last group padded.
    std::string finish() &&;

private:
    std::string url;
    Base64Encoder encoder;
};


}  // namespace recordings
