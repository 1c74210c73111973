// The store under a full disk, a read-only folder, a file that vanishes, two
// saves at once and a process killed in the middle of a save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "linux_host/queues/thread_queue.h"
#include "linux_host/system/posix_file_manager.h"
#include "recordings/base64.h"
#include "tests/recordings/recording_store_fixture.h"
#include "tests/recordings/recording_test_data.h"
#include "tests/support/run_in_child.h"

namespace recordings {
namespace {

using namespace test_support;

using test_support::entryNames;
using test_support::readFile;
using test_support::writeFile;

// Turns a finished call into one string that a child process can put in its JSON report: "ok" when
// the call has a result, otherwise its rejection text, or "(no answer)" when it has neither.
std::string outcomeOf(const std::shared_ptr<test_support::FakeServiceCall>& call) {
    return call->result() ? "ok" : call->rejection().value_or("(no answer)");
}

// ---- no room, no writing -------------------------------------------------

// What a decoded piece of a save can be at most.
constexpr std::size_t savePiece = base64DecodePieceLength / 4 * 3;

// The earlier file is saved before the limit exists, so only the 1 MiB save inside the child meets
// the limit. Setting the limit in a child keeps it from reaching the test runner.
TEST_F(WatchedRecordingStoreTest, FileSizeLimitRejectsTheSaveAndKeepsTheEarlierFile) {
    ASSERT_TRUE(save("call1", base64Of("earlier"))->result());
    const auto child = test_support::runInChild([&](int report) {
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG ("File too large")
        // instead of ending the process. That error is the rejection the parent expects.
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for two pieces and a half: the third fails halfway.
        const rlimit limit{savePiece * 5 / 2, savePiece * 5 / 2};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Results go into a JSON report rather than into assertions, so the parent, which the
        // limit never touched, does the checking.
        platform::JsonValue result;
        result["outcome"] = outcomeOf(save("call1", base64Of(recordingBytes(1 << 20))));
        result["accepted"] = watched().acceptedBytes;
        test_support::writeReport(report, result.dump());
    });
    ASSERT_TRUE(child.exited);
    const auto report = platform::JsonValue::parse(child.report, nullptr, false);
    EXPECT_EQ(report.value("outcome", ""), "Failed to save recording: File too large");
    // Two whole pieces fit under the limit and the third fails partway, so exactly 2 * savePiece
    // bytes are counted. For example, with savePiece = 3000 the limit is 7500: pieces end at 3000
    // and 6000, and the third would end at 9000.
    EXPECT_EQ(report.value("accepted", std::uint64_t{0}), 2 * savePiece);
    EXPECT_EQ(readFile(folder / "call1.m4a"), "earlier");
    // After the failure no scratch file is left beside the kept recording.
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call1.m4a"});
}

// Runs `scenario` in a child whose Application Support directory is a small
// tmpfs of its own; answers its report, or nothing when mounting is not allowed.
std::optional<platform::JsonValue> onSmallTmpfs(const fs::path& support,
                                                const std::function<platform::JsonValue()>& scenario) {
    // The mount point has to exist before the child can mount a tmpfs over it.
    fs::create_directories(support);
    const auto child = test_support::runInChild([&](int report) {
        // In a private mount namespace, the tmpfs is seen only by the child and goes away with it.
        // If either step is refused, the child sends "skip" instead of running the scenario.
        if (!test_support::enterPrivateMountNamespace() ||
            ::mount("tmpfs", support.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
            test_support::writeReport(report, "skip");
            return;
        }
        test_support::writeReport(report, scenario().dump());
    });
    // "skip" is checked before the exit status, so an environment that forbids mounting gives a
    // skipped test rather than a failed one.
    if (child.report == "skip") return std::nullopt;
    EXPECT_TRUE(child.exited) << "child ended by signal " << child.signal;
    return platform::JsonValue::parse(child.report, nullptr, false);
}

TEST_F(WatchedRecordingStoreTest, FullDiskRejectsTheSaveAndKeepsTheEarlierFile) {
    // 10000 bytes fits easily in the 256k tmpfs, but the later 1 MiB save cannot.
    const std::string earlier = recordingBytes(10000, 1);
    const auto report = onSmallTmpfs(support, [&] {
        platform::JsonValue result;
        result["first"] = outcomeOf(save("call1", base64Of(earlier)));
        result["second"] = outcomeOf(save("call1", base64Of(recordingBytes(1 << 20, 2))));
        result["accepted"] = watched().acceptedBytes;
        // This comparison has to run in the child: the parent does not see the tmpfs and only sees
        // the directory beneath it.
        result["kept"] = readFile(folder / "call1.m4a") == earlier;
        result["readBack"] = outcomeOf(read("call1"));
        result["entries"] = entryNames(folder);
        return result;
    });
    if (!report) GTEST_SKIP() << "mounting a tmpfs in a private mount namespace is not allowed here";
    EXPECT_EQ(report->at("first"), "ok");
    EXPECT_EQ(report->at("second"), "Failed to save recording: No space left on device");
    // The disk filled up after the first piece was written, not before.
    EXPECT_GE(report->at("accepted").get<std::uint64_t>(), savePiece);
    EXPECT_EQ(report->at("kept"), true);
    EXPECT_EQ(report->at("readBack"), "ok");
    EXPECT_EQ(report->at("entries"), platform::JsonValue({"call1.m4a"}));
}

TEST_F(RecordingStoreTest, ReadOnlyFolderRejectsChangesAndStillServesReads) {
    const auto report = onSmallTmpfs(support, [&] {
        platform::JsonValue result;
        result["before"] = outcomeOf(save("call1", base64Of("earlier")));
        // The same tmpfs is remounted read-only after the first save, so call1.m4a exists but
        // every create, replace or delete fails with EROFS. If the remount is refused, the
        // scenario stops, and the parent fails at the "remount" check.
        if (::mount(nullptr, support.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            result["remount"] = false;
            return result;
        }
        result["replace"] = outcomeOf(save("call1", base64Of("later")));
        result["create"] = outcomeOf(save("call2", base64Of("new")));
        result["delete"] = outcomeOf(remove("call1"));
        const auto reading = read("call1");
        // One field holds either the URL or the failure text, so the later comparison shows which
        // of the two happened.
        result["read"] = reading->result() ? reading->result()->at("url") : platform::JsonValue(outcomeOf(reading));
        result["entries"] = entryNames(folder);
        return result;
    });
    if (!report) GTEST_SKIP() << "mounting a tmpfs in a private mount namespace is not allowed here";
    ASSERT_FALSE(report->contains("remount")) << "could not remount read-only";
    EXPECT_EQ(report->at("before"), "ok");
    EXPECT_EQ(report->at("replace"), "Failed to save recording: Read-only file system");
    EXPECT_EQ(report->at("create"), "Failed to save recording: Read-only file system");
    EXPECT_EQ(report->at("delete"), "Failed to delete file: Read-only file system");
    EXPECT_EQ(report->at("read"), "data:audio/mp4;base64," + base64Of("earlier"));
    EXPECT_EQ(report->at("entries"), platform::JsonValue({"call1.m4a"}));
}

// ---- a file that vanishes during "deleteRecordingFile" --------------------

enum class VanishAt { secondLook, removal };

// The real file system, except that one file disappears at a chosen moment,
// as if another process had removed it just then.
class VanishingFileManager : public ForwardingFileManager {
public:
    // Forwards every call to the real file manager. The only change is that `victim` is deleted
    // from disk at the moment `moment` selects.
    VanishingFileManager(std::unique_ptr<platform::FileManager> real, fs::path victim, VanishAt moment)
        : ForwardingFileManager(std::move(real)), victim(std::move(victim)), moment(moment) {}

    bool fileExists(const std::string& path) override {
        // Only lookups of the victim path are counted. The first lookup still finds the file; just
        // before the second one, the file is removed, so that real check answers false.
        if (path == victim && moment == VanishAt::secondLook && ++looks == 2) fs::remove(victim);
        return real->fileExists(path);
    }
    std::optional<platform::Error> removeItem(const std::string& path) override {
        // The file is removed immediately before the real removal, so the removal itself meets a
        // missing file.
        if (path == victim && moment == VanishAt::removal) fs::remove(victim);
        return real->removeItem(path);
    }

private:
    fs::path victim;
    VanishAt moment;
    // Counts fileExists calls on the victim; this counter matters only for secondLook.
    int looks = 0;
};

class VanishingRecording : public RecordingStoreTest, public ::testing::WithParamInterface<VanishAt> {
protected:
    // Overriding this hook makes the fixture's store use the vanishing manager, aimed at the file
    // that the test deletes.
    std::unique_ptr<platform::FileManager> makeFileManager() override {
        return std::make_unique<VanishingFileManager>(RecordingStoreTest::makeFileManager(), folder / "call1.m4a",
                                                      GetParam());
    }
};

TEST_P(VanishingRecording, DeleteAnswersSuccessFalse) {
    fs::create_directories(folder);
    writeFile(folder / "call1.m4a", "x");
    const auto call = remove("call1");
    // Whichever moment the file vanishes at, delete answers success false instead of rejecting,
    // and it logs at debug level.
    EXPECT_EQ(call->result(), platform::JsonValue({{"success", false}}));
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, platform::LogLevel::debug);
    EXPECT_EQ(logText(lines.back()), "deleteRecordingFile: not found=%{public}s | call1");
}

INSTANTIATE_TEST_SUITE_P(Moments, VanishingRecording, ::testing::Values(VanishAt::secondLook, VanishAt::removal),
                         [](const ::testing::TestParamInfo<VanishAt>& info) {
                             // Gives the two instances readable names in test output.
                             return info.param == VanishAt::secondLook ? "BeforeTheLastLook" : "AtRemoval";
                         });

// ---- at the same time ----------------------------------------------------

// Two saves under one name race while a third instance reads, each service
// on a work queue of its own: every read and the final file are one
// recording whole, never a mix or a part.
TEST_F(RecordingStoreTest, ConcurrentSavesUnderOneNameLeaveOneWholeFile) {
    // The three recordings differ in length and seed. A torn or interleaved file therefore matches
    // none of the whole URLs, and it counts as partial.
    const std::string first = recordingBytes(300000, 1);
    const std::string second = recordingBytes(200000, 2);
    const std::string earlier = recordingBytes(1000, 3);
    // `earlier` is among the whole URLs because the reader may run before either save completes.
    ASSERT_TRUE(save("call1", base64Of(earlier))->result());
    const std::set<std::string> wholeUrls = {"data:audio/mp4;base64," + base64Of(first),
                                             "data:audio/mp4;base64," + base64Of(second),
                                             "data:audio/mp4;base64," + base64Of(earlier)};

    std::atomic<bool> saving{true};
    std::atomic<int> partialReads{0};
    std::atomic<int> failedCalls{0};
    // Each saver uses its own service on its own queue. Waiting on `done` blocks the std::thread
    // until its 15 saves finish, which keeps `bytes`, `saverService` and `done` alive for the
    // block that captures them by reference.
    const auto saver = [&](const std::string& bytes, const std::shared_ptr<platform::DispatchQueue>& queue) {
        const auto saverService = serviceOn(queue);
        std::promise<void> done;
        queue->async([&] {
            const std::string base64 = base64Of(bytes);
            for (int i = 0; i < 15; ++i) {
                auto call = std::make_shared<test_support::FakeServiceCall>(
                    platform::JsonValue{{"filename", "call1"}, {"data", base64}});
                saverService->perform("saveRecording", call);
                if (!call->result()) ++failedCalls;
            }
            done.set_value();
        });
        done.get_future().wait();
    };
    const std::shared_ptr<platform::DispatchQueue> readerQueue = std::make_shared<linux_host::ThreadQueue>("reader");
    const auto reading = serviceOn(readerQueue);
    std::promise<void> readerDone;
    readerQueue->async([&] {
        // call1 exists from the first save onward, so any failed read is also counted as a
        // failure.
        while (saving) {
            auto call = std::make_shared<test_support::FakeServiceCall>(platform::JsonValue{{"filename", "call1"}});
            reading->perform("getRecordingFileUrl", call);
            if (!call->result()) {
                ++failedCalls;
            } else if (!wholeUrls.contains(call->result()->at("url").get<std::string>())) {
                ++partialReads;
            }
        }
        readerDone.set_value();
    });
    std::thread one(saver, first, std::make_shared<linux_host::ThreadQueue>("saver one"));
    std::thread two(saver, second, std::make_shared<linux_host::ThreadQueue>("saver two"));
    one.join();
    two.join();
    // `saving` is cleared only after both savers are joined, so reads overlap the whole race.
    // Waiting on `readerDone` guarantees the counters are final before they are checked.
    saving = false;
    readerDone.get_future().wait();

    EXPECT_EQ(failedCalls, 0);
    EXPECT_EQ(partialReads, 0);
    const std::string final = readFile(folder / "call1.m4a");
    // The final file is whichever save finished last. It can never be `earlier`, because every
    // save succeeded.
    EXPECT_TRUE(final == first || final == second);
    EXPECT_EQ(entryNames(folder), std::set<std::string>{"call1.m4a"});
}

// ---- killed in the middle ------------------------------------------------

// A child saves a large recording over and over; it is killed once a scratch
// file of its is being filled. The earlier file must be whole, and whatever
// the kill left behind is never taken for a recording afterwards.
TEST_F(RecordingStoreTest, SaveKilledMidwayLeavesOneWholeFileAndNoStrayRecording) {
    const std::string earlier = recordingBytes(1000, 1);
    // 8 MiB makes each save last long enough for the parent to catch a scratch file while it is
    // being filled.
    const std::string later = recordingBytes(8 << 20, 2);
    ASSERT_TRUE(save("call1", base64Of(earlier))->result());
    // Built before fork, so the child uses its own copy of the options.
    const platform::JsonValue options = {{"filename", "call1"}, {"data", base64Of(later)}};

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child saves forever and never returns, so only the SIGKILL below ends it.
        onWorkQueue([&] {
            for (;;) service->perform("saveRecording", std::make_shared<test_support::FakeServiceCall>(options));
        });
    }
    bool caughtWriting = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls for up to 30 seconds. On error, file_size returns the all-ones value, which is greater
    // than 0; the `!ignored` check stops a scratch file that vanished between listing and stat
    // from counting as caught.
    while (!caughtWriting && std::chrono::steady_clock::now() < deadline) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            const auto name = entry.path().filename().string();
            if (linux_host::PosixFileManager::isScratchName(name) && fs::file_size(entry.path(), ignored) > 0 &&
                !ignored) {
                caughtWriting = true;
                break;
            }
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(caughtWriting) << "the child never got to write";
    // Confirms the child died from the signal and did not exit on its own.
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string stored = readFile(folder / "call1.m4a");
    // The kill may land before or after a save completes, but the file is always one of the two
    // recordings whole.
    EXPECT_TRUE(stored == earlier || stored == later);
    const auto reading = read("call1");
    ASSERT_TRUE(reading->result());
    EXPECT_EQ(reading->result()->at("url"), "data:audio/mp4;base64," + base64Of(stored));

    std::vector<std::string> strays;
    // Anything other than the recording is whatever the kill left behind.
    for (const auto& name : entryNames(folder)) {
        if (name != "call1.m4a") strays.push_back(name);
    }
    for (const auto& stray : strays) {
        EXPECT_TRUE(linux_host::PosixFileManager::isScratchName(stray)) << stray;
        // Leftovers carry scratch names, and the service treats them as missing for both reading
        // and deleting.
        EXPECT_EQ(read(stray)->rejection(), "Failed to read file: Recording file not found: " + stray);
        EXPECT_EQ(remove(stray)->rejection(), "Failed to delete file: Recording file not found: " + stray);
    }
    // The store keeps working after the kill: a new save replaces the file, delete succeeds, and a
    // read then finds nothing.
    ASSERT_TRUE(save("call1", base64Of("after"))->result());
    EXPECT_EQ(readFile(folder / "call1.m4a"), "after");
    EXPECT_EQ(remove("call1")->result(), platform::JsonValue({{"success", true}}));
    EXPECT_EQ(read("call1")->rejection(), "Failed to read file: Recording file not found: call1");
}

}  // namespace
}  // namespace recordings
