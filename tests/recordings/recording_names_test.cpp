/*
 * Checks the pure name helpers of the recordings store: which filenames are accepted, what
 * extension a path has, which extension a save picks for a MIME type, and which MIME type a read
 * reports for a name. Each test walks a table of rows and streams the row's input into the failure
 * message, so a failing row can be told apart from the others.
 */
#include "recordings/recording_names.h"

#include <gtest/gtest.h>

namespace recordings {
namespace {

TEST(RecordingNames, UsableNamesStayDirectlyInsideTheFolder) {
    // Dots anywhere, spaces and backslashes are all accepted, so a backslash is treated as an
    // ordinary character and not as a separator.
    for (const char* usable : {"call1", "call1.m4a", ".hidden", "...", "a b", "..x", "x..", "back\\slash"}) {
        EXPECT_TRUE(isUsableFileName(usable)) << usable;
    }
    // Rejected are the empty name, the two dot names, and any name holding a forward slash, even a
    // trailing one as in "x/".
    for (const char* unusable : {"", ".", "..", "/", "a/b", "../x", "/etc/passwd", "x/"}) {
        EXPECT_FALSE(isUsableFileName(unusable)) << unusable;
    }
}

// A trailing dot gives an empty extension, case is kept as written, and a leading dot still
// counts, so ".m4a" yields "m4a".
TEST(RecordingNames, PathExtensionIsTheTextAfterTheLastDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"call1", ""}, {"call1.m4a", "m4a"}, {"a.b.webm", "webm"}, {"call1.", ""}, {"notes.TXT", "TXT"}, {".m4a", "m4a"},
    };
    for (const auto& [name, extension] : cases) EXPECT_EQ(pathExtension(name), extension) << name;
}

// No type, an empty type and an unknown type all fall back to ".m4a". Matching ignores case, and
// "audio/x-wav" does not give ".wav".
TEST(RecordingNames, SaveTimeExtensionFollowsTheFirstMatchingRow) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, ".m4a"},
        {"audio/mp4", ".m4a"},
        {"audio/m4a", ".m4a"},
        {"AUDIO/MPEG", ".mp3"},
        {"audio/wav", ".wav"},
        {"audio/x-wav", ".m4a"},
        {"audio/ogg;codecs=opus", ".ogg"},
        {"audio/webm;codecs=opus", ".webm"},
        {"video/webm", ".webm"},
        {"audio/weba", ".webm"},
        {"image/webp", ".webp"},
        {"webp", ".webp"},
        {"", ".m4a"},
        {"text/plain", ".m4a"},
        // Earlier rows win over later ones.
        {"audio/mp4;x=webm", ".m4a"},
        {"audio/mpeg;x=audio/wav", ".mp3"},
    };
    for (const auto& [type, extension] : cases) EXPECT_EQ(extensionForMimeType(type), extension) << type.value_or("(none)");
}

// Endings are matched without regard to case, "weba" reads as "audio/webm", and a name with no dot
// or an unknown last ending gives "application/octet-stream".
TEST(RecordingNames, ReadTimeTypeFollowsTheNamesEnding) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.m4a", "audio/mp4"},   {"a.MP4", "audio/mp4"},       {"a.mp3", "audio/mpeg"},
        {"CALL2.WAV", "audio/wav"}, {"a.ogg", "audio/ogg"},      {"a.webm", "audio/webm"},
        {"a.weba", "audio/webm"}, {"a.webp", "image/webp"},     {"call1", "application/octet-stream"},
        {"notes.txt", "application/octet-stream"}, {"m4a", "application/octet-stream"},
        {"a.m4a.txt", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(mimeTypeForName(name), type) << name;
}

}  // namespace
}  // namespace recordings
