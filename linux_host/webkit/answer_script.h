#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"

namespace linuxhost {

// An answer that carries a large string (a recording's data URL, tens of
// megabytes) reaches the page as an evaluated script rather than through the
// message's reply: WebKit carries script text with fewer copies than a reply
// value, and the script is built inside that string's own buffer, so native
// code never holds the text twice.
inline constexpr std::size_t answerScriptThreshold = 64 * 1024;

// The script that resolves call `id` with `result`, read by the page as the
// reply [true, result] would be. Nothing when `result` is not an object or holds no member string of
// at least `threshold` bytes that can stand in a script literal as it is
// (printable ASCII other than quote and backslash); `result` is then left as
// it was, else it is consumed.
std::optional<std::string> answerScript(std::uint64_t id, platform::JsonValue& result,
                                        std::size_t threshold = answerScriptThreshold);

}  // namespace linuxhost
