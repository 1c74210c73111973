/*
 * Checks the file manager that keeps the application's files under a data directory. It creates
 * that directory with its parents, writes a file atomically from a producer that pushes pieces
 * into a sink, reads a file back as one announced size followed by bounded pieces, and removes
 * entries. Small helpers turn a string into a producer and collect a read into a Reading. Further
 * suites expect refusals for entries that are not regular files, for links standing in for
 * folders, for paths that name no entry and for the scratch files of unfinished writes. Others cut
 * writes short through a file-size limit in a child process, by killing that child, or by
 * abandoning writes from another thread, and expect the old file to stay whole.
 */
#include "linux_host/system/posix_file_manager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/locked_file.h"
#include "tests/support/run_in_child.h"
#include "tests/support/temporary_directory.h"

namespace linux_host {
namespace {

namespace fs = std::filesystem;
using test_support::entryNames;
using test_support::readFile;
using test_support::writeFile;

// Views the string's bytes without copying. The span is valid only while the string's storage
// lives; a temporary argument lasts until the end of the full expression, which covers the sink
// call.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Hands `text` over in pieces of `pieceSize` bytes.
platform::ByteProducer inPieces(const std::string& text, std::size_t pieceSize = 1000) {
    // Captures its own copy of text, so the producer still works after the caller's string is
    // gone. For "second, longer" (14 bytes) in pieces of 3, it hands four 3-byte pieces and a last
    // piece of 2. The first error from the sink ends the loop and becomes the producer's answer.
    // An empty text hands no piece at all.
    return [text, pieceSize](const platform::ByteSink& sink) -> std::optional<platform::Error> {
        for (std::size_t at = 0; at < text.size(); at += pieceSize) {
            if (auto error = sink(bytesOf(std::string_view(text).substr(at, pieceSize)))) return error;
        }
        return std::nullopt;
    };
}

// What a read handed over.
struct Reading {
    // Holds the read's own result, apart from what the callbacks saw.
    std::optional<platform::Error> error;
    // A vector rather than one value, so a test can see that the size was announced exactly once.
    std::vector<std::uint64_t> sizes;  // every size announced
    std::string contents;
    std::size_t pieces = 0;
    std::size_t largestPiece = 0;
    bool piecesBeforeSize = false;
};

Reading readWith(platform::FileManager& files, const std::string& path) {
    Reading reading;
    reading.error = files.readFile(
        path, [&](std::uint64_t size) { reading.sizes.push_back(size); },
        [&](std::span<const std::uint8_t> piece) {
            // Once any piece arrives with no size announced yet, this stays true for the rest of
            // the read.
            reading.piecesBeforeSize |= reading.sizes.empty();
            reading.contents.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            ++reading.pieces;
            reading.largestPiece = std::max(reading.largestPiece, piece.size());
        });
    return reading;
}

class PosixFileManagerTest : public testing::Test {
protected:
    void SetUp() override { fs::create_directory(folder); }

    std::string pathOf(const std::string& name) const { return (folder / name).string(); }

    // Declared before folder and files, whose initializers use its path: members are initialized
    // in declaration order.
    test_support::TemporaryDirectory temporary;
    fs::path folder = temporary.path() / "folder";
    // The manager's data directory is "data" beside the test folder, not the folder itself.
    PosixFileManager files{(temporary.path() / "data").string()};
};

TEST_F(PosixFileManagerTest, ApplicationSupportDirectoryIsCreatedWithItsParents) {
    // With a trailing slash and none of a, b or c existing, the answer is expected without the
    // slash and with all three levels created.
    PosixFileManager nested((temporary.path() / "a/b/c/").string());
    std::string directory;
    ASSERT_EQ(nested.applicationSupportDirectory(directory), std::nullopt);
    EXPECT_EQ(directory, (temporary.path() / "a/b/c").string());
    EXPECT_TRUE(fs::is_directory(directory));
    // A second call finds it there.
    ASSERT_EQ(nested.applicationSupportDirectory(directory), std::nullopt);
}

// "plain" is a regular file, so making plain/data must fail with ENOTDIR in the POSIX domain,
// described by the system's text for that code.
TEST_F(PosixFileManagerTest, ApplicationSupportDirectoryUnderAFileFails) {
    writeFile(temporary.path() / "plain", "x");
    PosixFileManager blocked((temporary.path() / "plain/data").string());
    std::string directory;
    const auto error = blocked.applicationSupportDirectory(directory);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, platform::POSIXErrorDomain);
    EXPECT_EQ(error->code, ENOTDIR);
    EXPECT_EQ(error->localizedDescription, "Not a directory");
}

// Sets a variable, or unsets it when given null, for the lifetime of the object. On destruction it
// restores the earlier value, or unsets the variable again if it had none. The old value is copied
// because the pointer from getenv may not survive the later setenv.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) saved = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvironmentVariable() {
        if (saved) {
            ::setenv(name, saved->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    // Not copied, so the name must outlive the object, as string literals do.
    const char* name;
    std::optional<std::string> saved;
};

// HOME is fixed once for all cases. Each case's XDG_DATA_HOME is restored at the end of its
// iteration. An absolute value is used as given. An unset, empty or relative value falls back to
// HOME/.local/share.
TEST(PosixFileManagerDefaults, DataDirectoryFollowsXdgDataHome) {
    struct Case {
        const char* dataHome;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/data", "/srv/data/com.dornavix.phone"},
        {nullptr, "/home/someone/.local/share/com.dornavix.phone"},
        {"", "/home/someone/.local/share/com.dornavix.phone"},
        {"relative/data", "/home/someone/.local/share/com.dornavix.phone"},
    };
    EnvironmentVariable home("HOME", "/home/someone");
    for (const auto& [dataHome, expected] : cases) {
        EnvironmentVariable variable("XDG_DATA_HOME", dataHome);
        EXPECT_EQ(PosixFileManager::defaultDataDirectory(), expected) << (dataHome ? dataHome : "(unset)");
    }
}

// The same path is written three times: created, replaced by longer text in 3-byte pieces, and
// emptied by a producer that hands no piece at all. Afterwards the folder must hold only the
// target, so no scratch file remains, and its permissions must be exactly owner read and write.
TEST_F(PosixFileManagerTest, WriteCreatesThenReplacesAndLeavesNothingElse) {
    const std::string path = pathOf("call.m4a");
    ASSERT_EQ(files.writeAtomically(path, inPieces("first")), std::nullopt);
    EXPECT_EQ(readFile(path), "first");
    ASSERT_EQ(files.writeAtomically(path, inPieces("second, longer", 3)), std::nullopt);
    EXPECT_EQ(readFile(path), "second, longer");
    ASSERT_EQ(files.writeAtomically(path, inPieces("")), std::nullopt);
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call.m4a"});
    // Recordings are private to the application.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Every byte in order, in pieces no larger than the read's buffer, after
// the size was told once.
TEST_F(PosixFileManagerTest, ReadHandsTheWholeFileInPiecesAfterItsSize) {
    // Sizes sit around the piece boundary (0, 1, piece - 1, piece, piece + 1) plus one of over 3
    // MiB. The piece count has a lower bound of ceil(size / piece); for example, piece + 1 bytes
    // need at least 2 pieces.
    constexpr std::size_t piece = PosixFileManager::readPieceBytes;
    std::string large(3 * 1024 * 1024 + 17, '\0');
    // Mixing in i / 4096 stops the pattern repeating every 256 bytes, so a piece delivered at the
    // wrong offset shows up as a mismatch.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, large.size()}) {
        writeFile(folder / "file", large.substr(0, size));
        const auto reading = readWith(files, pathOf("file"));
        ASSERT_EQ(reading.error, std::nullopt) << size;
        EXPECT_EQ(reading.sizes, std::vector<std::uint64_t>{size}) << size;
        EXPECT_FALSE(reading.piecesBeforeSize) << size;
        // Compared with == inside EXPECT_TRUE, so a mismatch is reported without printing
        // megabytes of both strings.
        EXPECT_TRUE(reading.contents == large.substr(0, size)) << size;
        EXPECT_LE(reading.largestPiece, piece) << size;
        EXPECT_GE(reading.pieces, (size + piece - 1) / piece) << size;
    }
}

// The producer's pieces land in order, however they are cut.
TEST_F(PosixFileManagerTest, WriteStoresThePiecesInOrder) {
    std::string recording(100000, '\0');
    for (std::size_t i = 0; i < recording.size(); ++i) recording[i] = static_cast<char>(i * 13 + i / 251);
    // Cuts range from single bytes to one whole piece. For example, 100000 bytes in pieces of 7
    // end with a last piece of 5 bytes.
    for (const std::size_t pieceSize : {1, 7, 4096, 100000}) {
        ASSERT_EQ(files.writeAtomically(pathOf("call.m4a"), inPieces(recording, pieceSize)), std::nullopt);
        EXPECT_TRUE(readFile(folder / "call.m4a") == recording) << pieceSize;
    }
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call.m4a"});
}

// A producer that gives up after some pieces were written, as a decoder does
// on a fault it finds late: its error is the answer and nothing of the write
// remains.
TEST_F(PosixFileManagerTest, ProducerErrorAbandonsTheWrite) {
    const std::string path = pathOf("call.m4a");
    writeFile(path, "old recording");
    const platform::Error failure{"test", 22, "gave up"};
    // Three 70000-byte pieces are accepted, then the producer answers with its own error. The
    // write must return that error and drop the 210000 bytes it had taken.
    const auto error = files.writeAtomically(path, [&](const platform::ByteSink& sink) -> std::optional<platform::Error> {
        for (int i = 0; i < 3; ++i) {
            if (auto sinkError = sink(bytesOf(std::string(70000, 'n')))) return sinkError;
        }
        return failure;
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "test");
    EXPECT_EQ(error->localizedDescription, "gave up");
    EXPECT_EQ(readFile(path), "old recording");
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call.m4a"});
}

// Removing "a" must leave its sibling "b" in place.
TEST_F(PosixFileManagerTest, RemoveTakesAwayTheFileOnly) {
    writeFile(folder / "a", "x");
    writeFile(folder / "b", "y");
    ASSERT_EQ(files.removeItem(pathOf("a")), std::nullopt);
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"b"});
}

// Entries that are not regular files, each made inside the folder next to a
// file and a directory outside it that must never be touched through them.
struct ForeignEntry {
    const char* name;
    // Builds the entry at the first path. The second path is the outside directory, which already
    // holds "secret".
    std::function<void(const fs::path& entry, const fs::path& outside)> make;
};

// Shown by its name in test output.
void PrintTo(const ForeignEntry& scenario, std::ostream* out) { *out << scenario.name; }

// SetUp creates outside and its file before calling make, so every link except the dangling one
// has a target. It then records the entry's type without following links, so a later replacement
// of the entry can be seen.
class PosixFileManagerForeignEntries : public PosixFileManagerTest, public testing::WithParamInterface<ForeignEntry> {
protected:
    void SetUp() override {
        PosixFileManagerTest::SetUp();
        fs::create_directory(outside);
        writeFile(outside / "secret", "secret");
        GetParam().make(entry, outside);
        before = fs::symlink_status(entry).type();
    }

    // Outside must still hold only its file with its text, the entry must keep its kind, and the
    // folder must hold only the entry, with no scratch file or replacement left.
    void expectUntouched() {
        EXPECT_EQ(readFile(outside / "secret"), "secret");
        EXPECT_EQ(entryNames(outside), std::set<std::string>{"secret"});
        EXPECT_EQ(fs::symlink_status(entry).type(), before);
        EXPECT_EQ(entryNames(folder), std::set<std::string>{"entry"});
    }

    fs::path outside = temporary.path() / "outside";
    fs::path entry = folder / "entry";
    fs::file_type before{};
};

// fileExists is expected to be true for these entries. Reading, writing and removing must still
// fail, and the read must fail before any size is announced.
TEST_P(PosixFileManagerForeignEntries, AreNeitherReadNorReplacedNorRemoved) {
    EXPECT_TRUE(files.fileExists(entry.string()));
    const auto reading = readWith(files, entry.string());
    EXPECT_TRUE(reading.error);
    EXPECT_TRUE(reading.sizes.empty());
    EXPECT_TRUE(files.writeAtomically(entry.string(), inPieces("overwritten")));
    EXPECT_TRUE(files.removeItem(entry.string()));
    expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PosixFileManagerForeignEntries,
    testing::Values(
        ForeignEntry{"LinkToOutsideFile",
                     [](const fs::path& entry, const fs::path& outside) { fs::create_symlink(outside / "secret", entry); }},
        ForeignEntry{"LinkToOutsideDirectory",
                     [](const fs::path& entry, const fs::path& outside) { fs::create_directory_symlink(outside, entry); }},
        ForeignEntry{"DanglingLink",
                     [](const fs::path& entry, const fs::path& outside) { fs::create_symlink(outside / "none", entry); }},
        ForeignEntry{"Directory",
                     [](const fs::path& entry, const fs::path&) {
                         // The directory gets content, so removing it would have something to
                         // delete.
                         fs::create_directory(entry);
                         writeFile(entry / "inner", "inner");
                     }},
        // Opening a pipe for reading would block until a writer came.
        ForeignEntry{"Pipe", [](const fs::path& entry, const fs::path&) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }}),
    [](const testing::TestParamInfo<ForeignEntry>& info) { return std::string(info.param.name); });

// Inside the data directory no component is followed through a link: a
// folder there replaced by a link to elsewhere (CallRecordings -> /root)
// leads nowhere, whatever is asked of what lies below it.
TEST_F(PosixFileManagerTest, ALinkInPlaceOfAFolderOfTheDataDirectoryLeadsNowhere) {
    // The data directory must exist before a link can be put inside it.
    std::string data;
    ASSERT_EQ(files.applicationSupportDirectory(data), std::nullopt);
    const fs::path outside = temporary.path() / "outside";
    fs::create_directory(outside);
    writeFile(outside / "secret", "secret");
    // CallRecordings inside the data directory becomes a link to outside.
    fs::create_directory_symlink(outside, fs::path(data) / "CallRecordings");
    const std::string linked = data + "/CallRecordings";

    EXPECT_FALSE(files.fileExists(linked + "/secret"));
    EXPECT_TRUE(readWith(files, linked + "/secret").error);
    EXPECT_TRUE(files.writeAtomically(linked + "/new", inPieces("written")));
    EXPECT_TRUE(files.removeItem(linked + "/secret"));
    // Both calls must fail: creating below the link, and creating at the link's own path, which
    // exists as a link rather than a directory. Marking the link excluded from backup must fail
    // too.
    EXPECT_TRUE(files.createDirectory(linked + "/sub", true));
    EXPECT_TRUE(files.createDirectory(linked, true));
    EXPECT_TRUE(files.setExcludedFromBackup(linked));
    EXPECT_EQ(readFile(outside / "secret"), "secret");
    EXPECT_EQ(entryNames(outside), std::set<std::string>{"secret"});
}

// The data directory is the one opened first: moved away and replaced by a
// link, what is saved still goes into it.
TEST_F(PosixFileManagerTest, TheDataDirectoryStaysTheOneOpenedFirst) {
    // After the manager has handed out the data directory, that directory is renamed and a link to
    // outside is put at its old path. The save is expected to land in the renamed directory, so
    // the manager must keep to the directory it opened rather than resolve the path again.
    std::string data;
    ASSERT_EQ(files.applicationSupportDirectory(data), std::nullopt);
    const fs::path outside = temporary.path() / "outside";
    fs::create_directory(outside);
    fs::rename(data, data + "-moved");
    fs::create_directory_symlink(outside, data);

    EXPECT_EQ(files.writeAtomically(data + "/saved", inPieces("saved")), std::nullopt);
    EXPECT_EQ(readFile(data + "-moved/saved"), "saved");
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(PosixFileManagerTest, PathsThatNameNoEntryAreRefused) {
    writeFile(folder / "a", "kept");
    // Cut at the NUL this path would name "a", and taken whole it would climb out of the folder;
    // either way it must be refused.
    const std::string withNul = pathOf("a") + std::string(1, '\0') + "/../../x";
    // A trailing slash, ".", "..", an embedded NUL and a bare relative name must all be refused
    // for writing, reading and removal. Afterwards "a" still holds "kept" and the folder itself
    // survives.
    for (const std::string& path : {folder.string() + "/", pathOf("."), pathOf(".."), withNul, std::string("a")}) {
        EXPECT_TRUE(files.writeAtomically(path, inPieces("new"))) << path;
        EXPECT_TRUE(readWith(files, path).error) << path;
        EXPECT_TRUE(files.removeItem(path)) << path;
    }
    EXPECT_FALSE(files.fileExists(withNul));
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"a"});
    EXPECT_EQ(readFile(folder / "a"), "kept");
    EXPECT_TRUE(fs::exists(temporary.path() / "folder"));
}

// The scratch file of a write still running (here as another process would
// hold it) must stay invisible, and untouched.
TEST_F(PosixFileManagerTest, ScratchFilesAreNeverTakenForEntries) {
    // A name of the scratch form. The similar names below, with one digit fewer, upper case
    // letters, no leading dot or one digit more, are expected not to count as scratch names.
    const std::string scratch = ".~partial-0123456789abcdef";
    ASSERT_TRUE(PosixFileManager::isScratchName(scratch));
    writeFile(folder / scratch, "half a recording");
    // Held locked, as a write running in another process would hold it.
    const test_support::LockedFile stillWriting(folder / scratch);

    EXPECT_FALSE(files.fileExists(pathOf(scratch)));
    // Reading and removing answer ENOENT, as if the entry were absent, while writing to that name
    // is refused with EINVAL.
    EXPECT_EQ(readWith(files, pathOf(scratch)).error.value_or(platform::Error{}).code, ENOENT);
    EXPECT_EQ(files.removeItem(pathOf(scratch)).value_or(platform::Error{}).code, ENOENT);
    EXPECT_EQ(files.writeAtomically(pathOf(scratch), inPieces("x")).value_or(platform::Error{}).code, EINVAL);
    EXPECT_EQ(readFile(folder / scratch), "half a recording");

    // Names merely like them are ordinary names.
    for (const std::string similar : {".~partial-0123456789abcde", ".~partial-0123456789ABCDEF", "~partial-0123456789abcdef",
                                      ".~partial-0123456789abcdef0"}) {
        EXPECT_FALSE(PosixFileManager::isScratchName(similar)) << similar;
        ASSERT_EQ(files.writeAtomically(pathOf(similar), inPieces("ok")), std::nullopt) << similar;
        EXPECT_TRUE(files.fileExists(pathOf(similar))) << similar;
    }
}

class BackupAttribute : public PosixFileManagerTest {
protected:
    void SetUp() override {
        PosixFileManagerTest::SetUp();
        // Probes with a throwaway attribute and skips only when the file system lacks support. Any
        // other failure falls through, so the tests themselves report it.
        if (::setxattr(folder.c_str(), "user.probe", "1", 1, 0) != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
            GTEST_SKIP() << "the temporary directory's file system has no user extended attributes";
        }
        ::removexattr(folder.c_str(), "user.probe");
    }

    std::optional<std::string> attribute() const {
        char value[64];
        // Reads the backup attribute of the folder into 64 bytes; nullopt when the attribute is
        // absent or cannot be read.
        const ssize_t length = ::getxattr(folder.c_str(), PosixFileManager::backupAttribute, value, sizeof value);
        if (length < 0) return std::nullopt;
        return std::string(value, static_cast<std::size_t>(length));
    }
};

// Setting it twice must still read "false", and after the attribute is changed to "true" from
// outside, the next call must set it back.
TEST_F(BackupAttribute, IsSetAndRestoredWhenSomeoneChangedIt) {
    ASSERT_EQ(files.setExcludedFromBackup(folder.string()), std::nullopt);
    EXPECT_EQ(attribute(), "false");
    ASSERT_EQ(files.setExcludedFromBackup(folder.string()), std::nullopt);
    EXPECT_EQ(attribute(), "false");

    ASSERT_EQ(::setxattr(folder.c_str(), PosixFileManager::backupAttribute, "true", 4, 0), 0);
    ASSERT_EQ(files.setExcludedFromBackup(folder.string()), std::nullopt);
    EXPECT_EQ(attribute(), "false");
}

TEST_F(BackupAttribute, OnAMissingDirectoryFails) {
    const auto error = files.setExcludedFromBackup((folder / "missing").string());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ENOENT);
}

// A write cut short by the file-size limit, as a full disk would cut it,
// after several pieces went through; a producer that carries on regardless
// still gets the failure as the answer.
TEST_F(PosixFileManagerTest, FailedWriteKeepsTheOldFileAndRemovesItsScratchFile) {
    const std::string path = pathOf("call.m4a");
    writeFile(path, "old recording");
    // Runs once with a producer that stops at the first sink error, and once with one that keeps
    // offering all 64 pieces.
    for (const bool producerStopsAtTheError : {true, false}) {
        // Runs in a child, so the file-size limit and the ignored signal stay out of the test
        // process. With SIGXFSZ ignored, a write past 64 KiB fails instead of killing the child.
        // Four 16 KiB pieces fit and the fifth fails, giving "File too large after 4". The
        // persistent producer's later sink calls must fail too, so the count stays at 4.
        const auto outcome = test_support::runInChild([&](int report) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const std::string piece(16 * 1024, 'n');
            int written = 0;
            const auto error = files.writeAtomically(path, [&](const platform::ByteSink& sink) {
                for (int i = 0; i < 64; ++i) {
                    auto sinkError = sink(bytesOf(piece));
                    if (!sinkError) ++written;
                    if (sinkError && producerStopsAtTheError) return sinkError;
                }
                return std::optional<platform::Error>();
            });
            test_support::writeReport(report, (error ? error->localizedDescription : "written") + " after " +
                                                 std::to_string(written));
        });
        ASSERT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.report, "File too large after 4") << producerStopsAtTheError;
        EXPECT_EQ(readFile(path), "old recording");
        EXPECT_EQ(entryNames(folder), std::set<std::string>{"call.m4a"});
    }
}

// Killed while writing: the old file stays whole and what the write left
// behind is not an entry for anyone.
TEST_F(PosixFileManagerTest, WriteKilledHalfwayLeavesTheOldFileWhole) {
    const std::string path = pathOf("call.m4a");
    writeFile(path, "old recording");
    // With the default action, the kernel kills the child at the fifth 16 KiB piece, so no cleanup
    // runs. Exactly one leftover is expected, with a scratch name, and it must not count as
    // existing.
    const auto outcome = test_support::runInChild([&](int) {
        // Past the limit the kernel ends the process with SIGXFSZ, in the
        // middle of the write.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        files.writeAtomically(path, inPieces(std::string(1024 * 1024, 'n'), 16 * 1024));
    });
    ASSERT_EQ(outcome.signal, SIGXFSZ);
    EXPECT_EQ(readFile(path), "old recording");
    std::vector<std::string> leftovers;
    for (const auto& name : entryNames(folder)) {
        if (name != "call.m4a") leftovers.push_back(name);
    }
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_TRUE(PosixFileManager::isScratchName(leftovers[0]));
    EXPECT_FALSE(files.fileExists(pathOf(leftovers[0])));
}

// The end of the program finds a write paused partway through, or finds it
// done: no scratch file may stay, and the file is the old one or the new one,
// whole. Nothing is written after that.
enum class AbandonedAt { whileFilling, afterFinishing };

// Shown by its name in test output.
void PrintTo(AbandonedAt moment, std::ostream* out) {
    *out << (moment == AbandonedAt::whileFilling ? "whileFilling" : "afterFinishing");
}

class AbandonedWrite : public PosixFileManagerTest, public testing::WithParamInterface<AbandonedAt> {};

TEST_P(AbandonedWrite, LeavesNoScratchFileAndOneWholeFile) {
    const std::string path = pathOf("call.m4a");
    writeFile(path, "old recording");
    // filling tells the main thread that "new " reached the sink; carryOn holds the producer until
    // the main thread has looked at the folder.
    std::promise<void> filling;
    std::promise<void> carryOn;
    std::shared_future<void> carryOnSignal = carryOn.get_future().share();
    std::optional<platform::Error> outcome;
    std::thread writer([&] {
        outcome = files.writeAtomically(path, [&](const platform::ByteSink& sink) -> std::optional<platform::Error> {
            if (auto error = sink(bytesOf("new "))) return error;
            filling.set_value();
            carryOnSignal.wait();
            return sink(bytesOf("recording"));
        });
    });
    // At this point the scratch file exists, so the folder must hold two entries, one of them a
    // scratch name.
    filling.get_future().wait();
    const auto whileFilling = entryNames(folder);
    // Abandoning while the producer is paused must remove the scratch file at once. The writer
    // then answers ECANCELED, and the old content stays.
    if (GetParam() == AbandonedAt::whileFilling) files.abandonUnfinishedWrites();
    const auto afterAbandoning = entryNames(folder);
    carryOn.set_value();
    writer.join();
    // Here the writer has already replaced the file with "new recording" before writes are
    // abandoned.
    if (GetParam() == AbandonedAt::afterFinishing) files.abandonUnfinishedWrites();

    ASSERT_EQ(whileFilling.size(), 2u);
    EXPECT_TRUE(std::any_of(whileFilling.begin(), whileFilling.end(),
                            [](const std::string& name) { return PosixFileManager::isScratchName(name); }));
    if (GetParam() == AbandonedAt::whileFilling) {
        EXPECT_EQ(afterAbandoning, std::set<std::string>{"call.m4a"});
        EXPECT_EQ(outcome.value_or(platform::Error{}).code, ECANCELED);
        EXPECT_EQ(readFile(path), "old recording");
    } else {
        EXPECT_EQ(outcome, std::nullopt);
        EXPECT_EQ(readFile(path), "new recording");
    }
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call.m4a"});

    // After abandoning, at either moment, every new write is answered ECANCELED and creates
    // nothing.
    EXPECT_EQ(files.writeAtomically(pathOf("later.m4a"), inPieces("later")).value_or(platform::Error{}).code,
              ECANCELED);
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call.m4a"});
}

INSTANTIATE_TEST_SUITE_P(Moments, AbandonedWrite,
                         testing::Values(AbandonedAt::whileFilling, AbandonedAt::afterFinishing),
                         [](const testing::TestParamInfo<AbandonedAt>& info) {
                             // Gives each instance a readable name in test output.
                             return info.param == AbandonedAt::whileFilling ? "WhileFilling" : "AfterFinishing";
                         });

}  // namespace
}  // namespace linux_host
