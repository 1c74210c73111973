#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"

namespace linuxhost {

// How answers reach the page.
//
// An answer that carries a large string (a recording's data URL, tens of
// megabytes) reaches the page as an evaluated script rather than through the
// message's reply: WebKit carries script text with fewer copies than a reply
// value, and the script is built inside that string's own buffer, so native
// code never holds the text twice.
inline constexpr std::size_t answerScriptThreshold = 64 * 1024;

// The script that resolves call `id` with `result`, read by the page as the
// reply [true, result] would be. Nothing when `result` is not an object or
// holds no member string of at least `threshold` bytes that can stand in a
// script literal as it is (printable ASCII other than quote and backslash);
// `result` is then left as it was, else it is consumed.
std::optional<std::string> answerScript(std::uint64_t id, platform::JsonValue& result,
                                        std::size_t threshold = answerScriptThreshold);

// The reply's text for every other answer: the JSON text of [resolved, value]
// or [false, message], which the page parses. Invalid UTF-8 becomes U+FFFD and
// numbers that are not finite become null, rather than the answer being lost.
std::string replyText(bool resolved, platform::JsonValue&& payload);

}  // namespace linuxhost
