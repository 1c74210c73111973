#include "timeline/picture/script_safe_json.h"

namespace timeline {

std::string scriptSafeJson(const platform::JsonValue& value) {
    const auto text = value.dump(-1, ' ', false, platform::JsonValue::error_handler_t::replace);
    // Outside strings, JSON text holds none of these characters, so each
    // found here is inside a string, where its escape means the same.
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            safe += "\\u003c";
        } else if (c == '>') {
            safe += "\\u003e";
        } else if (c == '&') {
            safe += "\\u0026";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            safe += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            safe += c;
        }
    }
    return safe;
}

}  // namespace timeline
