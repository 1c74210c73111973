// Scratch files of saves: what earlier runs left behind goes at the first use
// of the folder after a start, and a save cut short by SIGTERM leaves none.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "linux_host/queues/thread_queue.h"
#include "linux_host/system/posix_file_manager.h"
#include "tests/recordings/recording_store_fixture.h"
#include "tests/recordings/recording_test_data.h"
#include "tests/support/locked_file.h"

namespace recordings {
namespace {

using namespace test_support;

using test_support::entryNames;
using test_support::readFile;
using test_support::writeFile;

// Left behind by saves of an earlier run.
const std::set<std::string> leftovers = {".~partial-0123456789abcdef", ".~partial-fedcba9876543210"};

// Everything else the folder holds stays: names merely like the reserved
// ones, and entries with a reserved name that are no regular file, or that a
// running save holds.
const std::set<std::string> lookAlikes = {
    ".~partial-0123456789ABCDEF",  // upper case
    ".~partial-0123456789abcde",   // one digit short
    ".~partial-0123456789abcdef0", // one digit more
    "~partial-0123456789abcdef",
    ".~partial-0123456789abcdef.m4a",
};
const std::string directoryWithScratchName = ".~partial-1111111111111111";
const std::string linkToFileWithScratchName = ".~partial-2222222222222222";
const std::string linkToDirectoryWithScratchName = ".~partial-3333333333333333";
const std::string scratchOfARunningSave = ".~partial-4444444444444444";

// The first command after a start, whichever it is.
struct FirstUse {
    const char* name;
    std::string method;
    std::string filename;
    bool succeeds;
};

// Shown by its name in test output.
void PrintTo(const FirstUse& scenario, std::ostream* out) { *out << scenario.name; }

class LeftoverScratchFiles : public RecordingStoreTest, public ::testing::WithParamInterface<FirstUse> {
protected:
    void SetUp() override {
        RecordingStoreTest::SetUp();
        fs::create_directories(folder);
        fs::create_directories(outside / "inner");
        writeFile(outside / "secret", "secret");
        writeFile(folder / "call1.m4a", "recording");
        for (const auto& name : leftovers) writeFile(folder / name, "half a recording");
        for (const auto& name : lookAlikes) writeFile(folder / name, name);
        fs::create_directory(folder / directoryWithScratchName);
        writeFile(folder / directoryWithScratchName / "inner", "inner");
        fs::create_symlink(outside / "secret", folder / linkToFileWithScratchName);
        fs::create_directory_symlink(outside / "inner", folder / linkToDirectoryWithScratchName);
        writeFile(folder / scratchOfARunningSave, "still being written");
        runningSave.emplace(folder / scratchOfARunningSave);
    }

    void expectOnlyLeftoversGone() {
        std::set<std::string> expected = lookAlikes;
        expected.insert({directoryWithScratchName, linkToFileWithScratchName, linkToDirectoryWithScratchName,
                         scratchOfARunningSave, "call1.m4a"});
        EXPECT_EQ(entryNames(folder), expected);
        for (const auto& name : lookAlikes) EXPECT_EQ(readFile(folder / name), name);
        EXPECT_EQ(readFile(folder / "call1.m4a"), "recording");
        EXPECT_EQ(readFile(folder / directoryWithScratchName / "inner"), "inner");
        EXPECT_EQ(fs::read_symlink(folder / linkToFileWithScratchName), outside / "secret");
        EXPECT_EQ(fs::read_symlink(folder / linkToDirectoryWithScratchName), outside / "inner");
        EXPECT_EQ(readFile(outside / "secret"), "secret");
        EXPECT_TRUE(fs::is_directory(outside / "inner"));
        EXPECT_EQ(readFile(folder / scratchOfARunningSave), "still being written");
    }

    // A new run of the program: the same folder, a file system met afresh.
    void restart() {
        service.reset();
        installed.reset();
        RecordingStoreTest::SetUp();
    }

    fs::path outside = temporary.path() / "outside";
    std::optional<test_support::LockedFile> runningSave;
};

TEST_P(LeftoverScratchFiles, GoAtTheFirstUseOfTheFolderAndNothingElseDoes) {
    const auto& scenario = GetParam();
    const auto call = run(scenario.method, {{"filename", scenario.filename}, {"data", base64Of("new")}});
    EXPECT_EQ(call->result().has_value(), scenario.succeeds) << call->rejection().value_or("");
    // What the command itself did is not in question here.
    fs::remove(folder / "call2.m4a");
    if (!fs::exists(folder / "call1.m4a")) writeFile(folder / "call1.m4a", "recording");
    expectOnlyLeftoversGone();
}

INSTANTIATE_TEST_SUITE_P(Commands, LeftoverScratchFiles,
                         ::testing::Values(FirstUse{"Save", "saveRecording", "call2", true},
                                           FirstUse{"Read", "getRecordingFileUrl", "call1", true},
                                           FirstUse{"ReadOfAMissingName", "getRecordingFileUrl", "nothing", false},
                                           FirstUse{"Delete", "deleteRecordingFile", "call1", true}),
                         [](const ::testing::TestParamInfo<FirstUse>& info) { return std::string(info.param.name); });

// Once per start: a scratch file that turns up later is not looked for again
// (saves stay cheap), and the next start removes it.
TEST_F(LeftoverScratchFiles, AreLookedForOncePerStart) {
    ASSERT_TRUE(save("call2", base64Of("two"))->result());
    const std::string later = ".~partial-5555555555555555";
    writeFile(folder / later, "left by a save of this run");
    ASSERT_TRUE(save("call3", base64Of("three"))->result());
    ASSERT_TRUE(read("call2")->result());
    ASSERT_TRUE(remove("call3")->result());
    EXPECT_EQ(readFile(folder / later), "left by a save of this run");

    restart();
    ASSERT_TRUE(read("call2")->result());
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / later)));
    fs::remove(folder / "call2.m4a");
    expectOnlyLeftoversGone();
}

// ---- a save cut short by SIGTERM -----------------------------------------

// The real file system, except that a save stops for good once its first
// piece is on the disk, and says so on `pausedFd`.
class PausingFileManager : public ForwardingFileManager {
public:
    using ForwardingFileManager::ForwardingFileManager;

    std::optional<platform::Error> writeAtomically(const std::string& path,
                                                   const platform::ByteProducer& produce) override {
        return real->writeAtomically(path, [&](const platform::ByteSink& sink) {
            return produce([&](std::span<const std::uint8_t> bytes) {
                auto error = sink(bytes);
                if (pausedFd >= 0) {
                    const char paused = 'p';
                    if (::write(pausedFd, &paused, 1) != 1) std::abort();
                    std::promise<void>().get_future().wait();
                }
                return error;
            });
        });
    }

    int pausedFd = -1;
};

class SaveEndedBySigterm : public RecordingStoreTest {
protected:
    std::unique_ptr<platform::FileManager> makeFileManager() override {
        auto real = RecordingStoreTest::makeFileManager();
        posix = static_cast<linux_host::PosixFileManager*>(real.get());
        return std::make_unique<PausingFileManager>(std::move(real));
    }
    PausingFileManager& pausing() { return static_cast<PausingFileManager&>(*files); }

    linux_host::PosixFileManager* posix = nullptr;
};

TEST_F(SaveEndedBySigterm, LeavesNoScratchFileAndTheEarlierFileWhole) {
    const std::string earlier = recordingBytes(1000, 1);
    ASSERT_TRUE(save("call1", base64Of(earlier))->result());
    const platform::JsonValue options = {{"filename", "call1"}, {"data", base64Of(recordingBytes(4 << 20, 2))}};

    int paused[2];
    ASSERT_EQ(::pipe(paused), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As the program runs: saves on a work thread, SIGTERM taken on the
        // main one, which then ends the process the way the program's end does.
        ::close(paused[0]);
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
        pausing().pausedFd = paused[1];
        const auto work = std::make_shared<linux_host::ThreadQueue>("bridge.work");
        service->attach({}, work);
        work->async([&] { service->perform("saveRecording", std::make_shared<test_support::FakeServiceCall>(options)); });
        int signal = 0;
        sigwait(&terminate, &signal);
        posix->abandonUnfinishedWrites();
        ::_exit(128 + signal);
    }
    ::close(paused[1]);
    char byte = 0;
    const bool wasPaused = ::read(paused[0], &byte, 1) == 1;
    ::close(paused[0]);
    std::set<std::string> whileSaving;
    if (wasPaused) whileSaving = entryNames(folder);
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);

    ASSERT_TRUE(wasPaused) << "the child never got to write";
    // The save was under way: its scratch file was there beside the earlier file.
    EXPECT_EQ(whileSaving.size(), 2u);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call1.m4a"});
    EXPECT_EQ(readFile(folder / "call1.m4a"), earlier);
}

}  // namespace
}  // namespace recordings
