/*
 * Drives the saveRecording, getSupportedFormats, getRecordingFileUrl and deleteRecordingFile
 * commands through the RecordingStoreTest fixtures. For each, it checks the JSON answer or
 * rejection phrase, the entries left in the recordings folder and the log lines written. Saves
 * take base64 text that may be wrapped or inside a data URL, and store the decoded bytes under a
 * name completed from the MIME type. Reads resolve a name, trying fallback extensions when it has
 * none, and answer a data URL. Several cases check that bad input is refused before the support
 * directory exists, and that a refused save leaves the earlier file untouched.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "linux_host/system/posix_file_manager.h"
#include "recordings/base64.h"
#include "tests/recordings/recording_store_fixture.h"
#include "tests/recordings/recording_test_data.h"

namespace recordings {
namespace {

using namespace test_support;

using platform::LogLevel;
using test_support::entryNames;
using test_support::readFile;
using test_support::writeFile;

// ---- saveRecording -------------------------------------------------------

struct SaveNameCase {
    const char* name;
    std::string filename;
    std::optional<std::string> mimeType;
    std::string stored;
};

// Shown by its name in test output.
void PrintTo(const SaveNameCase& scenario, std::ostream* out) { *out << scenario.name; }

class SaveRecordingNames : public RecordingStoreTest, public ::testing::WithParamInterface<SaveNameCase> {};

// Each case saves 1000 bytes and expects the answer to name the completed file. It also expects an
// absolute path inside the folder holding exactly those bytes, no other entry, and a final info
// line giving the path and byte count.
TEST_P(SaveRecordingNames, StoresTheDecodedBytesUnderTheCompletedName) {
    const std::string bytes = recordingBytes(1000);
    const auto call = save(GetParam().filename, base64Of(bytes), GetParam().mimeType);

    const std::string path = (folder / GetParam().stored).string();
    ASSERT_EQ(call->result(), platform::JsonValue({{"success", true}, {"filePath", path}, {"filename", GetParam().stored}}))
        << call->rejection().value_or("");
    EXPECT_TRUE(fs::path(path).is_absolute());
    EXPECT_TRUE(readFile(path) == bytes);
    EXPECT_EQ(entryNames(folder), std::set<std::string>{GetParam().stored});
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, LogLevel::info);
    // logText renders a line as its format followed by each argument after " | ", so the path and
    // then 1000 follow the format string.
    EXPECT_EQ(logText(lines.back()), "saveRecording: saved path=%{public}s bytes=%ld | " + path + " | 1000");
}

// Parameters after the MIME type are ignored, and matching ignores case but is otherwise exact, so
// audio/x-wav falls back to m4a. A filename with any extension keeps it even when the extension is
// unknown, while a trailing dot counts as no extension and gets .m4a added.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRecordingNames,
    ::testing::Values(SaveNameCase{"NoTypeGivesM4a", "call1", std::nullopt, "call1.m4a"},
                      SaveNameCase{"WebmWithCodecs", "call1", "audio/webm;codecs=opus", "call1.webm"},
                      SaveNameCase{"VideoWebm", "call1", "video/webm", "call1.webm"},
                      SaveNameCase{"UpperCaseMpeg", "call1", "AUDIO/MPEG", "call1.mp3"},
                      SaveNameCase{"XWavIsNotWav", "call1", "audio/x-wav", "call1.m4a"},
                      SaveNameCase{"Webp", "call1", "image/webp", "call1.webp"},
                      SaveNameCase{"Ogg", "call1", "audio/ogg", "call1.ogg"},
                      SaveNameCase{"ExtensionWinsOverType", "call1.webm", "audio/mp4", "call1.webm"},
                      SaveNameCase{"UnknownExtensionKept", "notes.txt", std::nullopt, "notes.txt"},
                      SaveNameCase{"TrailingDotIsNoExtension", "call1.", std::nullopt, "call1..m4a"},
                      SaveNameCase{"SpacesAndUnicode", "appel n\xC2\xB0" "1", "audio/mpeg", "appel n\xC2\xB0" "1.mp3"}),
    [](const ::testing::TestParamInfo<SaveNameCase>& info) { return std::string(info.param.name); });

// The second, shorter save must replace the first entirely: the file holds only its 300 bytes, and
// no leftover entry remains beside it.
TEST_F(RecordingStoreTest, SavingTwiceUnderOneNameReplacesTheFile) {
    const auto first = save("call1", base64Of(recordingBytes(5000, 1)));
    const auto second = save("call1", base64Of(recordingBytes(300, 2)));
    ASSERT_TRUE(first->result() && second->result());
    EXPECT_EQ(first->result()->at("filePath"), second->result()->at("filePath"));
    EXPECT_TRUE(readFile(folder / "call1.m4a") == recordingBytes(300, 2));
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call1.m4a"});
}

// Wrapped, spaced or handed over as a whole data URL: the same bytes land.
TEST_F(RecordingStoreTest, DataIsStoredTheSameWhateverSurroundsThePayload) {
    const std::string bytes = recordingBytes(4000);
    const std::string clean = base64Of(bytes);
    std::string wrapped;
    // Lines of 64 characters each end in CR, LF and a space, so the decoder must skip all three
    // kinds of whitespace.
    for (std::size_t i = 0; i < clean.size(); i += 64) wrapped += clean.substr(i, 64) + "\r\n ";
    const std::pair<const char*, std::string> forms[] = {
        {"clean", clean},
        {"wrapped", wrapped},
        {"fileReaderDataUrl", "data:audio/webm;codecs=opus;base64," + clean},
        {"upperCaseDataUrl", "DATA:AUDIO/MP4;BASE64," + wrapped},
    };
    for (const auto& [form, data] : forms) {
        // Each form saves under its own name, so the four files are checked separately.
        const auto call = save(form, data, "audio/webm");
        ASSERT_TRUE(call->result()) << form << ": " << call->rejection().value_or("");
        EXPECT_TRUE(readFile(folder / (std::string(form) + ".webm")) == bytes) << form;
    }
}

TEST_F(RecordingStoreTest, EmptyDataSavesAnEmptyFile) {
    const auto call = save("silence", "");
    ASSERT_TRUE(call->result());
    EXPECT_EQ(readFile(folder / "silence.m4a"), "");
    EXPECT_EQ(logText(logLines().back()),
              "saveRecording: saved path=%{public}s bytes=%ld | " + (folder / "silence.m4a").string() + " | 0");
}

TEST_F(RecordingStoreTest, ConvertToFormatChangesNothing) {
    // convertToFormat is accepted but ignored: with no mimeType the name still gets .m4a and the
    // bytes are stored as decoded.
    const auto call = run("saveRecording", {{"filename", "call1"}, {"data", base64Of("abc")}, {"convertToFormat", "mp3"}});
    ASSERT_TRUE(call->result());
    EXPECT_EQ(call->result()->at("filename"), "call1.m4a");
    EXPECT_EQ(readFile(folder / "call1.m4a"), "abc");
}

TEST_F(RecordingStoreTest, SaveWithoutUsableFilenameOrDataRejectsBeforeTouchingTheDisk) {
    // Covers a missing, non-string, null or nested field, and names that are empty, dot entries or
    // contain a slash; all of them share one rejection phrase.
    const platform::JsonValue cases[] = {
        platform::JsonValue::object(),
        {{"data", "YWJj"}},
        {{"filename", "call1"}},
        {{"filename", 5}, {"data", "YWJj"}},
        {{"filename", nullptr}, {"data", "YWJj"}},
        {{"filename", "call1"}, {"data", 5}},
        {{"filename", "call1"}, {"data", nullptr}},
        {{"filename", "call1"}, {"data", {{"nested", "YWJj"}}}},
        {{"filename", ""}, {"data", "YWJj"}},
        {{"filename", "."}, {"data", "YWJj"}},
        {{"filename", ".."}, {"data", "YWJj"}},
        {{"filename", "a/b"}, {"data", "YWJj"}},
        {{"filename", "../call1"}, {"data", "YWJj"}},
    };
    for (const auto& options : cases) {
        const auto call = run("saveRecording", options);
        EXPECT_EQ(call->rejection(), "Missing filename or data") << options.dump();
    }
    // The support directory staying absent and the log staying empty show that validation ran
    // before any folder setup.
    EXPECT_FALSE(fs::exists(support));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(RecordingStoreTest, InvalidBase64IsRejectedAndTheEarlierFileKept) {
    ASSERT_TRUE(save("call1", base64Of("earlier"))->result());
    // Five characters are not a whole number of 4-character groups, so this text cannot decode.
    const auto call = save("call1", "YWJjZ", "audio/mp4");
    EXPECT_EQ(call->rejection(), "Invalid base64 data");
    EXPECT_EQ(readFile(folder / "call1.m4a"), "earlier");
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call1.m4a"});
    const auto lines = logLines();
    EXPECT_EQ(lines.back().level, LogLevel::error);
    EXPECT_EQ(logText(lines.back()), "saveRecording: invalid base64 for filename=%{public}s | call1.m4a");
}

// ---- getSupportedFormats -------------------------------------------------

TEST_F(RecordingStoreTest, SupportedFormatsAreTheConstantAnswerAndTouchNothing) {
    // Called with an empty options object; the support directory staying absent shows this command
    // skips folder setup.
    const auto call = run("getSupportedFormats", platform::JsonValue::object());
    EXPECT_EQ(call->result(), platform::JsonValue({{"formats", {"m4a", "mp4"}},
                                                   {"note", "Using m4a by default on iOS for best compatibility."}}));
    EXPECT_FALSE(fs::exists(support));
}

// ---- getRecordingFileUrl -------------------------------------------------

struct ReadCase {
    const char* name;
    // A name ending in a slash is created as an empty directory, and its contents string is
    // ignored.
    std::vector<std::pair<std::string, std::string>> files;  // name, contents; "name/" for a directory
    std::string requested;
    std::optional<std::string> url;       // expected on success
    std::optional<std::string> rejection;  // expected otherwise
    // Every log line the command writes, in order, including the debug lookup lines.
    std::vector<std::string> debugLines;   // expected lookup lines, as logText gives them
};

// Shown by its name in test output.
void PrintTo(const ReadCase& scenario, std::ostream* out) { *out << scenario.name; }

// Parameterised over a case and a command name; only getRecordingFileUrl is combined with the
// cases here.
class ReadRecording : public RecordingStoreTest,
                      public ::testing::WithParamInterface<std::tuple<ReadCase, const char*>> {};

TEST_P(ReadRecording, ResolvesTheNameAndAnswersADataUrl) {
    const auto& [scenario, method] = GetParam();
    fs::create_directories(folder);
    for (const auto& [name, contents] : scenario.files) {
        if (name.ends_with('/')) {
            fs::create_directory(folder / name);
        } else {
            writeFile(folder / name, contents);
        }
    }

    // Only the filename is passed, and the files were written directly rather than saved, so the
    // MIME type in the URL comes from the resolved file's extension alone.
    const auto call = run(method, {{"filename", scenario.requested}});
    if (scenario.url) {
        ASSERT_EQ(call->result(), platform::JsonValue({{"success", true}, {"url", *scenario.url}}))
            << call->rejection().value_or("");
    } else {
        EXPECT_EQ(call->rejection(), scenario.rejection);
    }
    std::vector<std::string> lines;
    for (const auto& line : logLines()) lines.push_back(logText(line));
    EXPECT_EQ(lines, scenario.debugLines);
}

// Fallbacks are tried only for a name with no extension, and they must match that exact name plus
// an extension, case-sensitively. mp3 is tried before webm, and an exact name beats every
// fallback. A resolved name with no extension reads as application/octet-stream, and a directory
// resolves but then fails to read.
const ReadCase readCases[] = {
    {"DirectHit", {{"call1.m4a", "abc"}}, "call1.m4a", "data:audio/mp4;base64,YWJj", std::nullopt,
     {"resolveFileURL: direct hit=%{public}s | call1.m4a", "getRecordingFileUrl: resolved=%{public}s | call1.m4a"}},
    {"FallbackOrderPicksMp3BeforeWebm", {{"call1.webm", "webm"}, {"call1.mp3", "mp3"}}, "call1",
     "data:audio/mpeg;base64,bXAz", std::nullopt,
     {"resolveFileURL: matched=%{public}s | call1.mp3", "getRecordingFileUrl: resolved=%{public}s | call1.mp3"}},
    {"ExactNameWinsOverFallbacks", {{"call1", "raw"}, {"call1.m4a", "abc"}}, "call1",
     "data:application/octet-stream;base64,cmF3", std::nullopt,
     {"resolveFileURL: direct hit=%{public}s | call1", "getRecordingFileUrl: resolved=%{public}s | call1"}},
    {"LastFallback", {{"call1.webp", "p"}}, "call1", "data:image/webp;base64,cA==", std::nullopt,
     {"resolveFileURL: matched=%{public}s | call1.webp", "getRecordingFileUrl: resolved=%{public}s | call1.webp"}},
    {"WebaReadsAsWebm", {{"call1.weba", "ab"}}, "call1", "data:audio/webm;base64,YWI=", std::nullopt,
     {"resolveFileURL: matched=%{public}s | call1.weba", "getRecordingFileUrl: resolved=%{public}s | call1.weba"}},
    {"UpperCaseExtension", {{"CALL2.WAV", "wav"}}, "CALL2.WAV", "data:audio/wav;base64,d2F2", std::nullopt,
     {"resolveFileURL: direct hit=%{public}s | CALL2.WAV", "getRecordingFileUrl: resolved=%{public}s | CALL2.WAV"}},
    {"EmptyFile", {{"empty.m4a", ""}}, "empty.m4a", "data:audio/mp4;base64,", std::nullopt,
     {"resolveFileURL: direct hit=%{public}s | empty.m4a", "getRecordingFileUrl: resolved=%{public}s | empty.m4a"}},
    {"NameWithExtensionGetsNoFallback", {{"call1.m4a", "abc"}}, "call1.wav", std::nullopt,
     "Failed to read file: Recording file not found: call1.wav",
     {"getRecordingFileUrl failed: %s | Recording file not found: call1.wav"}},
    {"NoCaseFolding", {{"Call1.m4a", "abc"}}, "call1", std::nullopt, "Failed to read file: Recording file not found: call1",
     {"getRecordingFileUrl failed: %s | Recording file not found: call1"}},
    {"NoPrefixMatch", {{"call10.m4a", "abc"}}, "call1", std::nullopt, "Failed to read file: Recording file not found: call1",
     {"getRecordingFileUrl failed: %s | Recording file not found: call1"}},
    {"DirectoryIsNoRecording", {{"sub/", ""}}, "sub", std::nullopt, "Failed to read file: Is a directory",
     {"resolveFileURL: direct hit=%{public}s | sub", "getRecordingFileUrl: resolved=%{public}s | sub",
      "getRecordingFileUrl failed: %s | Is a directory"}},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRecording,
    ::testing::Combine(::testing::ValuesIn(readCases),
                       ::testing::Values("getRecordingFileUrl")),
    [](const ::testing::TestParamInfo<std::tuple<ReadCase, const char*>>& info) {
        // Joins the case name and the command name, so each test name is unique across the
        // combination.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// Sizes on both sides of the pieces a save decodes and a read encodes
// through, as clean text and wrapped into lines (whose breaks move every
// piece boundary off the groups).
class RoundTrip : public WatchedRecordingStoreTest, public ::testing::WithParamInterface<std::size_t> {};

// The number of bytes one decode piece of base64 characters yields, since each 4 characters decode
// to 3 bytes.
constexpr std::size_t piece = base64DecodePieceLength / 4 * 3;
// Saving and reading use pieces of this one size, so the sizes below straddle the decoder's and
// the reader's piece boundaries at once.
static_assert(piece == linux_host::PosixFileManager::readPieceBytes, "both directions use pieces of one size");

TEST_P(RoundTrip, ReadingBackGivesExactlyWhatWasSaved) {
    const std::size_t size = GetParam();
    const std::string bytes = recordingBytes(size, 9);
    const std::string clean = base64Of(bytes);
    std::string wrapped;
    // Lines of 76 characters followed by CRLF; the inserted breaks shift every later piece
    // boundary, so pieces no longer line up with 4-character groups.
    for (std::size_t i = 0; i < clean.size(); i += 76) wrapped += clean.substr(i, 76) + "\r\n";

    const std::pair<const char*, const std::string*> forms[] = {{"clean", &clean}, {"wrapped", &wrapped}};
    for (const auto& [form, text] : forms) {
        const auto saving = save("call1", *text, "audio/ogg");
        ASSERT_TRUE(saving->result()) << form << ": " << saving->rejection().value_or("");
        ASSERT_TRUE(readFile(folder / "call1.ogg") == bytes) << form;
        // Decoded a piece at a time, never whole.
        EXPECT_LE(watched().largestPiece, piece + 2) << form;
        EXPECT_EQ(logText(logLines().back()), "saveRecording: saved path=%{public}s bytes=%ld | " +
                                                  (folder / "call1.ogg").string() + " | " + std::to_string(size))
            << form;

        const auto reading = read("call1");
        ASSERT_TRUE(reading->result()) << form << ": " << reading->rejection().value_or("");
        ASSERT_TRUE(reading->result()->at("url") == "data:audio/ogg;base64," + clean) << form;
    }
    // Both forms were saved under one name, so exactly one file must remain.
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call1.ogg"});
}

// Sizes 0 to 3 cover empty and partial groups, and the three values around piece test its edge. 3
// * piece + 1 and 3 * piece + 2 leave one and two trailing bytes, which end the text in two and
// one padding characters.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Values(0, 1, 2, 3, piece - 1, piece, piece + 1, 3 * piece + 1, 3 * piece + 2),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return std::to_string(info.param); });

// The text is refused whole before anything is written: a fault in its last
// piece leaves the disk as a fault in its first would.
TEST_F(WatchedRecordingStoreTest, AFaultAtTheEndOfALongTextTouchesNothing) {
    const std::string earlier = recordingBytes(1000, 3);
    ASSERT_TRUE(save("call1", base64Of(earlier))->result());
    const auto before = fs::last_write_time(folder / "call1.m4a");
    ASSERT_EQ(watched().writes, 1);
    const std::string clean = base64Of(recordingBytes(3 * piece + 1, 4));  // ends in "=="
    // Each fault sits at the very end of a text several pieces long: data after the padding, a
    // third padding character, a two-character remainder left by dropping the padding, and padding
    // placed inside the final group.
    const std::pair<const char*, std::string> faults[] = {
        {"dataAfterPadding", clean + "\r\nQUJD"},
        {"thirdPaddingCharacter", clean + "="},
        {"unpaddedRemainder", clean.substr(0, clean.size() - 2)},
        {"paddingInTheLastGroup", clean.substr(0, clean.size() - 4) + "Q=Q="},
    };
    for (const auto& [name, text] : faults) {
        EXPECT_EQ(save("call1", text)->rejection(), "Invalid base64 data") << name;
        EXPECT_EQ(logText(logLines().back()), "saveRecording: invalid base64 for filename=%{public}s | call1.m4a")
            << name;
    }
    // writes still at 1 and an unchanged modification time show that none of the refused saves
    // began a write.
    EXPECT_EQ(watched().writes, 1);
    EXPECT_TRUE(readFile(folder / "call1.m4a") == earlier);
    EXPECT_EQ(fs::last_write_time(folder / "call1.m4a"), before);
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call1.m4a"});
}

TEST_F(RecordingStoreTest, ReadAndDeleteWithoutUsableFilenameRejectBeforeTouchingTheDisk) {
    // Any name containing a slash is refused, including "/" itself and a name with a folder
    // prefix.
    const platform::JsonValue cases[] = {
        platform::JsonValue::object(), {{"filename", 1}},    {{"filename", nullptr}}, {{"filename", ""}},
        {{"filename", "."}},           {{"filename", ".."}}, {{"filename", "/"}},     {{"filename", "../call1"}},
        {{"filename", "CallRecordings/x"}},
    };
    for (const char* method : {"getRecordingFileUrl", "deleteRecordingFile"}) {
        for (const auto& options : cases) {
            EXPECT_EQ(run(method, options)->rejection(), "Missing filename") << method << " " << options.dump();
        }
    }
    EXPECT_FALSE(fs::exists(support));
    EXPECT_TRUE(logLines().empty());
}

// ---- deleteRecordingFile -------------------------------------------------

TEST_F(RecordingStoreTest, DeleteRemovesTheFirstFallbackThenRejectsNotFound) {
    // The two saves leave call1.m4a and call1.mp3. Deleting by the bare name removes the first
    // fallback that matches, so m4a goes first, then mp3, and the third delete reports not found.
    ASSERT_TRUE(save("call1", base64Of("m4a"))->result());
    ASSERT_TRUE(save("call1", base64Of("mp3"), "audio/mpeg")->result());

    EXPECT_EQ(remove("call1")->result(), platform::JsonValue({{"success", true}}));
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call1.mp3"});
    EXPECT_EQ(logText(logLines().back()), "deleteRecordingFile: removed=%{public}s | call1.m4a");
    EXPECT_EQ(logLines().back().level, LogLevel::info);

    EXPECT_EQ(remove("call1")->result(), platform::JsonValue({{"success", true}}));
    EXPECT_TRUE(entryNames(folder).empty());

    EXPECT_EQ(remove("call1")->rejection(), "Failed to delete file: Recording file not found: call1");
    EXPECT_EQ(logText(logLines().back()), "deleteRecordingFile failed: %s | Recording file not found: call1");
    EXPECT_EQ(logLines().back().level, LogLevel::error);
}

TEST_F(RecordingStoreTest, DeleteOfANameThatNeverExistedRejects) {
    EXPECT_EQ(remove("never.m4a")->rejection(), "Failed to delete file: Recording file not found: never.m4a");
}

// ---- the folder ----------------------------------------------------------

TEST_F(RecordingStoreTest, FolderIsCreatedOnFirstUseEvenByAFailingCommand) {
    // A read of an absent name still creates the folder first, and its first log line is the debug
    // creation message.
    EXPECT_TRUE(read("absent")->rejection());
    EXPECT_TRUE(fs::is_directory(folder));
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().level, LogLevel::debug);
    EXPECT_EQ(logText(lines.front()), "ensureRecordingsDirectory: created=%{public}s | " + folder.string());

    // Once there, it is not reported again.
    ASSERT_TRUE(save("call1", base64Of("x"))->result());
    int created = 0;
    // Counts lines whose format begins with the creation message across both commands; a second
    // one would mean the existing folder was reported as created again.
    for (const auto& line : logLines()) created += line.format.starts_with("ensureRecordingsDirectory") ? 1 : 0;
    EXPECT_EQ(created, 1);
}

TEST_F(RecordingStoreTest, BackupExclusionReturnsOnEveryAccess) {
    fs::create_directories(folder);
    // Probes whether the file system stores user extended attributes at all, by writing a
    // throwaway attribute and skipping the test if that fails.
    if (::setxattr(folder.c_str(), "user.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "the temporary directory's file system has no user extended attributes";
    }
    const auto mark = [&]() -> std::string {
        char value[16];
        // Reads the backup attribute into a 16-byte buffer; a negative length means the attribute
        // is absent.
        const ssize_t length = ::getxattr(folder.c_str(), "user.xdg.robots.backup", value, sizeof value);
        return length < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(length));
    };
    for (const char* method : {"getRecordingFileUrl", "deleteRecordingFile", "saveRecording"}) {
        ::removexattr(folder.c_str(), "user.xdg.robots.backup");
        // Both filename and data are passed, so every method gets the options it requires.
        run(method, {{"filename", "x"}, {"data", "YWJj"}});
        EXPECT_EQ(mark(), "false") << method;
    }
}

TEST_F(RecordingStoreTest, UnusableApplicationSupportDirectoryFailsEachCommandWithItsPhrase) {
    // A regular file where the support directory should be makes setting up the recordings folder
    // fail with Not a directory. Each command reports that failure after its own prefix.
    writeFile(support, "a file where the directory should be");
    EXPECT_EQ(save("call1", base64Of("x"))->rejection(), "Failed to save recording: Not a directory");
    EXPECT_EQ(read("call1")->rejection(), "Failed to read file: Not a directory");
    EXPECT_EQ(remove("call1")->rejection(), "Failed to delete file: Not a directory");
    std::vector<std::string> lines;
    for (const auto& line : logLines()) {
        // Every line, not only the last, must be at error level, so no debug or info line may
        // appear.
        EXPECT_EQ(line.level, LogLevel::error);
        lines.push_back(logText(line));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"saveRecording failed: %s | Not a directory",
                                               "getRecordingFileUrl failed: %s | Not a directory",
                                               "deleteRecordingFile failed: %s | Not a directory"}));
}

}  // namespace
}  // namespace recordings
