/*
 * Walks a byte string one UTF-8 sequence at a time, copying ordinary characters as they are and
 * writing escapes for the backslash, line-ending, terminal-control and reordering characters. Any
 * byte that does not start a well-formed sequence becomes a \x escape on its own. decodeUtf8
 * decides how many bytes form the next character, isControl decides whether it is escaped, and
 * appendCodePointEscape writes the hex form.
 */
#include "linux_host/system/log_escape.h"

#include <cstdint>

namespace linux_host {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence that starts `text`, with its
// code point; 0 when the first byte starts none (a stray continuation byte, an
// overlong form, a surrogate, past U+10FFFF, or cut short).
std::size_t decodeUtf8(std::string_view text, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t smallest = 0;
    // The lead byte's high bits give the length: 0xE2, for example, matches 1110xxxx, so length 3
    // with starting bits 0x2.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        smallest = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        smallest = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        smallest = 0x10000;
        codePoint = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 to 0xFF cannot start a sequence.
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms decode below the smallest value for their length: C0 80 gives 0, under 0x80,
    // and is refused; ED A0 80 gives 0xD800, a surrogate.
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// Code points that end a line, steer a terminal or reorder what is shown.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void appendCodePointEscape(std::string& out, char32_t c) {
    out.append("\\u{");
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        const auto digit = static_cast<std::uint32_t>(c >> shift) & 0xF;
        if (digit == 0 && !started && shift > 0) continue;
        started = true;
        out.push_back(hexDigits[digit]);
    }
    out.push_back('}');
}

}  // namespace

std::string escapeLogValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    while (!value.empty()) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(value, c);
        // Only the one byte is consumed, so decoding starts again at the next byte: "\xC3(" gives
        // "\xc3" and then "(".
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(value.front());
            out.append("\\x");
            out.push_back(hexDigits[byte >> 4]);
            out.push_back(hexDigits[byte & 0xF]);
            value.remove_prefix(1);
            continue;
        }
        switch (c) {
        // Doubled so that a literal backslash in the value cannot pass for one of these escapes.
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case 0x1B:
            out.append("\\e");
            break;
        default:
            if (isControl(c)) {
                appendCodePointEscape(out, c);
            } else {
                // The original bytes of the sequence are copied, not re-encoded.
                out.append(value.substr(0, length));
            }
        }
        value.remove_prefix(length);
    }
    return out;
}

}  // namespace linux_host
