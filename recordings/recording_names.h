#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace recordings {

// The folder under the Application Support directory that holds the recordings.
inline constexpr std::string_view recordingsDirectoryName = "CallRecordings";

// Tried in this order when a name without an extension is read or deleted.
inline constexpr std::array<std::string_view, 8> fallbackExtensions = {"m4a", "mp4", "mp3",  "wav",
                                                                       "ogg", "webm", "weba", "webp"};

inline constexpr std::array<std::string_view, 2> recommendedFormats = {"m4a", "mp4"};
inline constexpr std::string_view recommendedFormatsNote = "Using m4a by default on iOS for best compatibility.";

// A name the web application may use: one entry directly inside the folder.
bool isUsableFileName(std::string_view name);

// The text after the last "."; empty when there is none or it ends the name.
std::string_view pathExtension(std::string_view name);

// The extension, with its dot, given to a name saved without one.
std::string_view extensionForMimeType(const std::optional<std::string>& mimeType);

// The type under which a stored file is read back, by the end of its name.
std::string_view mimeTypeForName(std::string_view name);

}  // namespace recordings
