/*
 * Cuts a base64 data-URL header off incoming text and builds such a URL around bytes that are
 * encoded as they arrive. The writer reserves room for the whole URL once, using the expected byte
 * count. finish moves the buffer out, so the writer is spent after that call.
 */
#include "recordings/data_url.h"

#include <utility>

namespace recordings {
namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the text side is lowered, so `prefix` must already be lowercase, as "data:" and
        // ";base64" are.
        if (asciiLower(text[i]) != prefix[i]) return false;
    }
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && startsWithIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string_view withoutDataUrlHeader(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    const std::string_view rest = text.substr(start);
    // Text that is not a data URL comes back whole, with its leading whitespace kept.
    if (!startsWithIgnoringCase(rest, "data:")) return text;
    // The media type cannot hold a comma, so the first one ends the header.
    const auto comma = rest.find(',');
    // A header that does not end in ";base64" just before the comma, such as "data:text/plain,hi",
    // leaves the original text unchanged.
    if (comma == std::string_view::npos || !endsWithIgnoringCase(rest.substr(0, comma), ";base64")) return text;
    return rest.substr(comma + 1);
}

DataUrlWriter::DataUrlWriter(std::string_view mimeType, std::uint64_t byteCount) {
    constexpr std::string_view scheme = "data:";
    constexpr std::string_view encoding = ";base64,";
    // For example, 10 bytes expected for "audio/mp4" reserve 5 + 9 + 8 + 16 = 38 characters.
    url.reserve(scheme.size() + mimeType.size() + encoding.size() + base64Length(static_cast<std::size_t>(byteCount)));
    url.append(scheme).append(mimeType).append(encoding);
}

std::string DataUrlWriter::finish() && {
    // Flushes up to two waiting bytes as a padded group before the URL is moved out.
    encoder.finish(url);
    return std::move(url);
}

}  // namespace recordings
