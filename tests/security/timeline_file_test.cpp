// The run's --timeline file: a link at its place, even in a shared folder, is
// refused and not followed; the file is private; a page that floods the
// console leaves a file and a timeline bounded in bytes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::describe;
using test_support::ProgramRun;

// Each test gets its own temporary root; run copies the named page and the end-to-end harness into
// root/web, so successive calls in one test overwrite the same page and share one data folder.
class TimelineFile : public ::testing::Test {
protected:
    ProgramRun run(const std::string& page, const std::filesystem::path& timelineFile) {
        const auto web = root.path() / "web";
        std::filesystem::create_directories(web);
        std::filesystem::copy_file(std::filesystem::path(SOFTPHONE_TEST_PAGES) / page, web / "index.html",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(END_TO_END_HARNESS, web / "harness.js",
                                   std::filesystem::copy_options::overwrite_existing);
        auto result = test_support::runProgram(
            {SOFTPHONE_PROGRAM,
             {"--headless", "--automation", "--web-dir", web.string(), "--data-dir", (root.path() / "data").string(),
              "--timeline", timelineFile.string()},
             std::chrono::seconds(90), std::nullopt, std::nullopt});
        // Flagged for every caller, since a run that timed out makes its exit status and output
        // meaningless.
        EXPECT_FALSE(result.timedOut) << describe(result);
        return result;
    }

    test_support::TemporaryDirectory root;
};

TEST_F(TimelineFile, ALinkAtItsPlaceIsRefusedAndNotFollowed) {
    // Another user's links in a sticky folder everyone may write to.
    const auto shared = root.path() / "shared";
    std::filesystem::create_directory(shared);
    // 01777 is writable by everyone with the sticky bit set, the mode of a shared temporary folder
    // where another user could plant a link.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const auto precious = root.path() / "precious";
    test_support::writeFile(precious, "the user's own\n");
    const std::string symbolic = ": it is a symbolic link, which the program does not follow";
    const struct {
        const char* name;
        std::filesystem::path target;
        bool hard;
        std::string refusal;
    } cases[] = {
        {"to-a-file.jsonl", precious, false, symbolic},
        {"dangling.jsonl", root.path() / "made-through-the-link", false, symbolic},
        {"hard.jsonl", precious, true, ": the file has other names (hard links)"},
    };
    for (const auto& c : cases) {
        const auto link = shared / c.name;
        // A hard link is a regular file, not a symbolic link, so it is refused by its link count
        // instead: precious then has two names.
        if (c.hard) std::filesystem::create_hard_link(c.target, link);
        else std::filesystem::create_symlink(c.target, link);
        const auto result = run("timeline_flood.html", link);
        EXPECT_EQ(result.exitStatus, 2) << describe(result);
        EXPECT_NE(result.errors.find("cannot write the timeline to " + link.string() + c.refusal), std::string::npos)
            << result.errors;
        // Empty output shows that the program stopped before the page printed anything.
        EXPECT_TRUE(result.output.empty()) << c.name;
    }
    // Checked after all three cases: no run may have written through either kind of link, and the
    // dangling link's target must never have been created.
    EXPECT_EQ(test_support::readFile(precious), "the user's own\n");
    EXPECT_FALSE(std::filesystem::exists(root.path() / "made-through-the-link"));
}

TEST_F(TimelineFile, IsPrivateAndBoundedWhenThePageFloodsTheConsole) {
    const auto file = root.path() / "timeline.jsonl";
    const auto result = run("timeline_flood.html", file);
    EXPECT_EQ(result.exitStatus, 0) << describe(result).substr(0, 4000);
    EXPECT_TRUE(test_support::hasLine(result, "DONE passed=2 failed=0")) << result.errors;

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // 07777 also takes in the setuid, setgid and sticky bits, so only plain owner read and write
    // passes.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Twenty mebibytes logged; a few hundred kibibytes on the timeline.
    EXPECT_LT(info.st_size, 1024 * 1024);
    std::ifstream in(file);
    std::size_t cut = 0;
    for (std::string line; std::getline(in, line);) {
        // Only console entries of at least 1000 bytes count as flooded ones; shorter lines are
        // other events or short messages.
        if (line.find(R"("kind":"console")") == std::string::npos || line.size() < 1000) continue;
        // Each cut entry stays under 16 KiB of kept text plus 256 bytes of slack, and carries the
        // " more bytes)" marker.
        EXPECT_LT(line.size(), 16 * 1024 + 256);
        EXPECT_NE(line.find(" more bytes)\""), std::string::npos) << line.substr(0, 200);
        ++cut;
    }
    EXPECT_EQ(cut, 20u);
}

}  // namespace
