// The run's logs folder: made under the data folder, named at start-up, and
// only the latest runs' folders kept.
#include "linux_host/launch/run_logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/temporary_directory.h"

namespace {

using linux_host::RunLogs;

// Collects the names of every entry directly in the logs folder, files included, so the test sees
// exactly what pruning kept.
std::set<std::string> runsIn(const std::filesystem::path& logs) {
    std::set<std::string> runs;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) runs.insert(entry.path().filename().string());
    return runs;
}

// Each case gives how many earlier run folders exist and how many of the lowest-numbered must go.
// In each case ten run folders remain, the new one included: 14 earlier plus the new run is 15,
// minus 5 removed.
TEST(RunLogs, EachRunHasAFolderAndOnlyTheLatestAreKept) {
    const struct {
        int earlierRuns;
        int removed;  // the oldest ones
    } cases[] = {{0, 0}, {5, 0}, {9, 0}, {10, 1}, {14, 5}};
    for (const auto& c : cases) {
        const test_support::TemporaryDirectory data;
        for (int i = 0; i < c.earlierRuns; ++i) {
            std::filesystem::create_directories(data.path() / "logs" / ("20260101-0000" + std::to_string(10 + i)));
        }
        // A file among them is no run's folder.
        if (c.earlierRuns > 0) test_support::writeFile(data.path() / "logs" / "0-notes.txt", "mine");
        RunLogs logs;
        // make returns nullopt on success and fills logs.folder with the data folder, logs and the
        // given run name.
        ASSERT_EQ(RunLogs::make(data.path(), "20261218-010203-4", logs), std::nullopt) << c.earlierRuns;
        EXPECT_EQ(logs.folder, data.path() / "logs" / "20261218-010203-4");
        EXPECT_TRUE(std::filesystem::is_directory(logs.folder));
        std::set<std::string> expected = {"20261218-010203-4"};
        for (int i = c.removed; i < c.earlierRuns; ++i) expected.insert("20260101-0000" + std::to_string(10 + i));
        // The plain file survives and is not counted among the runs kept.
        if (c.earlierRuns > 0) expected.insert("0-notes.txt");
        EXPECT_EQ(runsIn(data.path() / "logs"), expected) << c.earlierRuns;
    }
}

// A plain file where the logs folder belongs makes creation fail. The problem then begins with the
// full run folder path and, after ': ', gives the system's reason.
TEST(RunLogs, AFolderThatCannotBeMadeIsSaidSo) {
    const test_support::TemporaryDirectory data;
    test_support::writeFile(data.path() / "logs", "a file where the folder would be");
    RunLogs logs;
    const auto problem = RunLogs::make(data.path(), "1", logs);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->starts_with("cannot make the logs folder " + (data.path() / "logs" / "1").string() + ": "))
        << *problem;
}

// display() and output() are fixed file names inside folder, and the start-up line quotes folder
// as set.
TEST(RunLogs, TheLineAtStartUpNamesTheFolderAndTheWayBack) {
    RunLogs logs;
    logs.folder = "/data/logs/1-2";
    EXPECT_EQ(linux_host::runLogsLine(logs),
              "softphone: the X server's, WebKit's and GStreamer's diagnostics go to /data/logs/1-2 (--verbose shows "
              "them here)");
    EXPECT_EQ(logs.display(), "/data/logs/1-2/display.log");
    EXPECT_EQ(logs.output(), "/data/logs/1-2/output.log");
}

}  // namespace
