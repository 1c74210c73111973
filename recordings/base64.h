#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file_manager.h"

namespace recordings {

// Standard base64 (RFC 4648 alphabet) for recordings of tens of megabytes,
// worked through a piece at a time so that neither side is ever held whole
// next to the other.
//
// Decoding takes the rules of wrapped text: characters outside the alphabet,
// other than "=", are skipped wherever they stand, as line breaks and spaces
// are; "=" padding is required on the last group and may stand only as its
// third and fourth character; the remaining characters must form whole
// groups, and nothing but skipped characters may follow the padding.

// The number of bytes `text` decodes to, or nothing when it breaks the rules
// above. Reads the text once and allocates nothing, so that a text can be
// refused before anything is decoded or written.
std::optional<std::size_t> decodedBase64Size(std::string_view text);

// Characters decoded at a time: at most 192 KiB of bytes.
inline constexpr std::size_t base64DecodePieceLength = 256 * 1024;

// Decodes `text` a piece of `pieceLength` characters at a time through one
// small buffer, handing each piece's bytes to `sink` in order, and answers the
// sink's first error. A text that breaks the rules fails with EINVAL once the
// fault is reached, after the bytes before it were handed over: check it with
// `decodedBase64Size` first where nothing may be written then.
std::optional<platform::Error> decodeBase64(std::string_view text, const platform::ByteSink& sink,
                                            std::size_t pieceLength = base64DecodePieceLength);

// Encodes bytes that arrive in pieces of any length into padded base64
// without line breaks, as if they had come in one piece.
class Base64Encoder {
public:
    // Appends the text of `bytes`; up to two bytes wait for the next piece to
    // fill their group.
    void append(std::span<const std::uint8_t> bytes, std::string& out);
    // Appends the last group, padded, and starts over.
    void finish(std::string& out);

private:
    std::array<std::uint8_t, 3> waiting{};
    std::size_t waitingCount = 0;
};

// Appends the standard base64 text of `bytes` to `out`, padded and without
// line breaks.
void appendBase64(std::span<const std::uint8_t> bytes, std::string& out);

// The number of characters `appendBase64` adds for `size` bytes.
constexpr std::size_t base64Length(std::size_t size) { return (size + 2) / 3 * 4; }

// Makes `text`, whose last `size` characters are bytes, the base64 text of
// those bytes, as `appendBase64` would write it, in the same memory: tens of
// megabytes received become their text without a second copy beside them.
// `text` must be `base64Length(size)` long.
void encodeBase64InPlace(std::string& text, std::size_t size);

}  // namespace recordings
