/*
 * Sets the naming rules for stored recordings: which names may be used, the extension a name saved
 * without one receives, and the type a stored file is read back as. Both mappings lowercase ASCII
 * first and test rows in order, and the first match decides. Types match on substrings anywhere in
 * them, while names match only on their endings.
 */
#include "recordings/recording_names.h"

#include <algorithm>
#include <initializer_list>

namespace recordings {
namespace {

std::string asciiLowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> tokens) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](std::string_view token) { return text.find(token) != std::string_view::npos; });
}

bool endsWithAny(std::string_view text, std::initializer_list<std::string_view> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view suffix) { return text.ends_with(suffix); });
}

}  // namespace

bool isUsableFileName(std::string_view name) {
    // Refuses any slash, so a name cannot reach into another folder, and refuses the two dot
    // entries.
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

std::string_view pathExtension(std::string_view name) {
    // Only the last dot counts: "a.tar.gz" gives "gz", and "a." gives an empty view because substr
    // at the size is valid.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return name.substr(dot + 1);
}

std::string_view extensionForMimeType(const std::optional<std::string>& mimeType) {
    // A call with no type gets the same default as an unknown type.
    if (!mimeType) return ".m4a";
    const std::string type = asciiLowercase(*mimeType);
    // Rows in this order; the first that matches decides.
    if (containsAny(type, {"audio/mp4", "audio/m4a"})) return ".m4a";
    if (containsAny(type, {"audio/mpeg"})) return ".mp3";
    if (containsAny(type, {"audio/wav"})) return ".wav";
    if (containsAny(type, {"audio/ogg"})) return ".ogg";
    // The bare "webm" row also catches "video/webm", which therefore gets ".webm".
    if (containsAny(type, {"audio/webm", "weba", "webm"})) return ".webm";
    if (containsAny(type, {"image/webp", "webp"})) return ".webp";
    return ".m4a";
}

std::string_view mimeTypeForName(std::string_view name) {
    const std::string lower = asciiLowercase(name);
    if (endsWithAny(lower, {".m4a", ".mp4"})) return "audio/mp4";
    if (endsWithAny(lower, {".mp3"})) return "audio/mpeg";
    if (endsWithAny(lower, {".wav"})) return "audio/wav";
    if (endsWithAny(lower, {".ogg"})) return "audio/ogg";
    if (endsWithAny(lower, {".webm", ".weba"})) return "audio/webm";
    if (endsWithAny(lower, {".webp"})) return "image/webp";
    return "application/octet-stream";
}

}  // namespace recordings
