#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace recordings {

// The base64 payload of `text`: a leading "data:<type>;base64," header, as a
// browser's file reader puts before the payload, is cut off (ASCII case and
// whitespace before it do not matter). Text without such a header is given
// back whole.
std::string_view withoutDataUrlHeader(std::string_view text);

// "data:<mimeType>;base64,<payload>", built in place so that the payload is
// encoded straight into the URL.
std::string makeDataUrl(std::string_view mimeType, std::span<const std::uint8_t> bytes);

}  // namespace recordings
