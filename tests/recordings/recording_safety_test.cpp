// No name, whatever it holds, may make a command read, write, replace or
// remove anything but a regular file directly inside the recordings folder.
#include <gtest/gtest.h>

#include "linux_host/system/posix_file_manager.h"
#include "tests/recordings/recording_store_fixture.h"
#include "tests/recordings/recording_test_data.h"
#include "tests/recordings/hostile_folder.h"
#include "tests/support/locked_file.h"

namespace recordings {
namespace {

using namespace test_support;

using test_support::entryNames;
using test_support::readFile;
using test_support::writeFile;

// This is the outcome text for a command that answered with a result rather than a rejection.
constexpr const char* ok = "ok";
// The name has the reserved scratch-file form. SetUp keeps it locked, so the cases below expect a
// save under this name to be refused and a read or delete to report it as not found.
const std::string scratchName = ".~partial-0123456789abcdef";

// Each case holds one hostile name and the outcome expected from save, read and delete, in that
// order. Each outcome is either "ok" or the exact rejection text.
struct NameCase {
    const char* name;
    std::string filename;
    std::string save;    // "ok" or the rejection
    std::string read;
    std::string remove;
};

// Shown by its name in test output.
void PrintTo(const NameCase& scenario, std::ostream* out) { *out << scenario.name; }

// A folder that already holds things that are not recordings, next to
// things outside it that must stay as they are.
class HostileNames : public RecordingStoreTest, public ::testing::WithParamInterface<NameCase> {
protected:
    // If the hostile folder cannot be seeded, ASSERT ends the test here, before any command runs
    // against a half-built folder.
    void SetUp() override {
        RecordingStoreTest::SetUp();
        ASSERT_TRUE(test_support::seedHostileFolder(folder, outside, support));
        writeFile(folder / scratchName, "half a recording");
        // The lock lives as long as the fixture, so every command in the test meets a scratch file
        // that still looks busy.
        stillWriting.emplace(folder / scratchName);
    }

    // A call becomes a string that can be compared: "ok" when it has a result, its rejection
    // otherwise, and "(no answer)" when it has neither.
    std::string outcome(const std::shared_ptr<test_support::FakeServiceCall>& call) {
        return call->result() ? ok : call->rejection().value_or("(no answer)");
    }

    // This checks that the temporary root, the outside folder and the support folder hold exactly
    // what seeding put there. It also checks that each odd entry in the recordings folder still
    // has its kind, target and content.
    void expectEverythingElseUntouched() {
        EXPECT_EQ(entryNames(temporary.path()), (std::set<std::string>{"outside", "support"}));
        EXPECT_EQ(entryNames(outside), std::set<std::string>{"secret"});
        EXPECT_EQ(readFile(outside / "secret"), "secret");
        EXPECT_EQ(entryNames(support), (std::set<std::string>{"CallRecordings", "settings"}));
        EXPECT_EQ(readFile(support / "settings"), "settings");
        EXPECT_TRUE(fs::is_symlink(folder / "link.m4a"));
        EXPECT_EQ(fs::read_symlink(folder / "link.m4a"), outside / "secret");
        EXPECT_TRUE(fs::is_symlink(folder / "dirlink"));
        // symlink_status is used here so that a symlink now standing in place of the directory
        // would fail the check rather than pass.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder / "sub.m4a")));
        EXPECT_EQ(readFile(folder / "sub.m4a" / "inner"), "inner");
        EXPECT_TRUE(fs::is_fifo(folder / "pipe.m4a"));
        EXPECT_EQ(readFile(folder / scratchName), "half a recording");
        // Whatever else is in the folder now was put there as a recording.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const auto name = entry.path().filename().string();
            if (name == "link.m4a" || name == "dirlink" || name == "sub.m4a" || name == "pipe.m4a" ||
                name == scratchName) {
                continue;
            }
            // symlink_status is used so that any link a command may have created counts as a
            // failure, not as the file it points to.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry.path()))) << name;
        }
    }

    // This folder lies beside the support folder inside the temporary directory, so a name that
    // escaped the recordings folder could reach it.
    fs::path outside = temporary.path() / "outside";
    // The scratch file of a save still running, as another process would hold it.
    std::optional<test_support::LockedFile> stillWriting;
};

// The three commands run in order on one name, so read and remove act on whatever the save left
// behind. For a case where all three succeed, the save creates the file and the delete takes it
// away again before the final check.
TEST_P(HostileNames, TouchOnlyRegularFilesDirectlyInsideTheFolder) {
    const auto& scenario = GetParam();
    EXPECT_EQ(outcome(save(scenario.filename, base64Of("recording"))), scenario.save);
    EXPECT_EQ(outcome(read(scenario.filename)), scenario.read);
    EXPECT_EQ(outcome(remove(scenario.filename)), scenario.remove);
    expectEverythingElseUntouched();
}

// The not-found rejection ends with the name exactly as it was given, so the NUL and long-name
// cases expect the raw name, NUL byte included.
const std::string notFound = "Recording file not found: ";

// Names with a path shape are refused before the file system is touched, with the "Missing
// filename" texts. The other names reach the file system and come back with errno-style reasons.
// The lambda names each instance after NameCase::name, so the labels must stay valid test names.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileNames,
    ::testing::Values(
        NameCase{"Parent", "..", "Missing filename or data", "Missing filename", "Missing filename"},
        NameCase{"Current", ".", "Missing filename or data", "Missing filename", "Missing filename"},
        NameCase{"Empty", "", "Missing filename or data", "Missing filename", "Missing filename"},
        NameCase{"UpAndOut", "../outside/secret", "Missing filename or data", "Missing filename", "Missing filename"},
        NameCase{"Absolute", "/etc/passwd", "Missing filename or data", "Missing filename", "Missing filename"},
        NameCase{"IntoSubdirectory", "sub.m4a/inner", "Missing filename or data", "Missing filename",
                 "Missing filename"},
        // A NUL byte would cut the path short, down to the folder itself.
        NameCase{"NulAlone", std::string(1, '\0'), "Failed to save recording: Invalid argument",
                 "Failed to read file: " + notFound + std::string(1, '\0'),
                 "Failed to delete file: " + notFound + std::string(1, '\0')},
        NameCase{"NulThenParent", std::string("\0..", 3), "Failed to save recording: Invalid argument",
                 "Failed to read file: " + notFound + std::string("\0..", 3),
                 "Failed to delete file: " + notFound + std::string("\0..", 3)},
        NameCase{"LinkToOutside", "link.m4a", "Failed to save recording: Not a regular file",
                 "Failed to read file: Not a regular file", "Failed to delete file: Not a regular file"},
        NameCase{"LinkThroughFallback", "link", "Failed to save recording: Not a regular file",
                 "Failed to read file: Not a regular file", "Failed to delete file: Not a regular file"},
        // Saved beside the link as "dirlink.m4a"; read and delete find the link itself.
        NameCase{"LinkToOutsideDirectory", "dirlink", ok, "Failed to read file: Not a regular file",
                 "Failed to delete file: Not a regular file"},
        NameCase{"Directory", "sub.m4a", "Failed to save recording: Is a directory",
                 "Failed to read file: Is a directory", "Failed to delete file: Is a directory"},
        NameCase{"Pipe", "pipe.m4a", "Failed to save recording: Not a regular file",
                 "Failed to read file: Not a regular file", "Failed to delete file: Not a regular file"},
        NameCase{"ScratchFileOfARunningSave", scratchName, "Failed to save recording: Invalid argument",
                 "Failed to read file: " + notFound + scratchName, "Failed to delete file: " + notFound + scratchName},
        NameCase{"TooLong", std::string(300, 'a'), "Failed to save recording: File name too long",
                 "Failed to read file: " + notFound + std::string(300, 'a'),
                 "Failed to delete file: " + notFound + std::string(300, 'a')},
        // Harmless look-alikes are ordinary names inside the folder.
        NameCase{"Backslashes", "..\\..\\outside", ok, ok, ok}, NameCase{"Dots", "...", ok, ok, ok},
        NameCase{"FolderName", "CallRecordings", ok, ok, ok}, NameCase{"EncodedSlash", "..%2Foutside", ok, ok, ok}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace recordings
