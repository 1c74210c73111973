#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_manager.h"

namespace recordings {

// Decodes standard base64 (RFC 4648 alphabet, "=" padding required on the
// last group). Characters outside the alphabet, other than "=", are skipped
// wherever they stand, as line breaks and spaces are in wrapped text. Answers nothing
// when the remaining characters do not form whole padded groups, or when
// anything but skipped characters follows the padding.
std::optional<platform::FileBytes> decodeBase64(std::string_view text);

// Appends the standard base64 text of `bytes` to `out`, padded and without
// line breaks.
void appendBase64(std::span<const std::uint8_t> bytes, std::string& out);

// The number of characters `appendBase64` adds for `size` bytes.
constexpr std::size_t base64Length(std::size_t size) { return (size + 2) / 3 * 4; }

}  // namespace recordings
