// The folders bubblewrap made above its mounts become passable, and nothing
// else changes: not the mounts, not folders beside them, not what lies on
// another file system.
#include "linux_host/web_process_extension/sandbox_folders.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/run_in_child.h"
#include "tests/support/temporary_directory.h"

namespace linux_host {
namespace {

namespace fs = std::filesystem;

// Takes the fifth field of each line, which is the mount point, and undoes mountinfo's octal
// escapes: \040 becomes a space and \134 a backslash. A line too short to have that field
// ("broken") is skipped.
TEST(SandboxFolders, MountPointsAreReadFromMountInfoUnescaped) {
    const std::string mountInfo =
        "1130 1129 0:85 / / rw,nosuid,nodev,relatime - tmpfs tmpfs rw,mode=755\n"
        "1131 1130 254:1 /usr/lib /usr/lib ro,nosuid,nodev,relatime - ext4 /dev/vda1 rw\n"
        "1132 1130 0:85 /x /home/a\\040b/c\\134d rw - tmpfs tmpfs rw\n"
        "broken\n";
    EXPECT_EQ(mountPoints(mountInfo), (std::vector<fs::path>{"/", "/usr/lib", "/home/a b/c\\d"}));
}

// lstat does not follow symlinks. Masking with 07777 keeps the permission, setuid, setgid and
// sticky bits. The result of lstat is ignored, so a failure reads as 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(SandboxFolders, OnlyTheFoldersAboveMountsOnTheRootsOwnFileSystemAreOpenedUp) {
    struct Case {
        const char* folder;
        mode_t before;
        mode_t after;
    };
    // Mounts at /usr/lib and /root/.cache; /srv holds none.
    const Case cases[] = {
        {"usr", 0700, 0755},
        {"root", 0700, 0755},
        {"usr/lib", 0700, 0700},      // the mount point itself
        {"root/.cache", 0700, 0700},  // the mount point itself
        {"srv", 0700, 0700},          // beside the mounts
        {"run", 0711, 0711},          // beside the mounts, already passable
    };
    test_support::TemporaryDirectory root;
    fs::create_directories(root.path() / "run" / "user");
    // Modes are set in a second pass, after every folder exists. Creating "usr/lib" also creates
    // "usr", and so the explicit chmod fixes the modes of both.
    for (const auto& [folder, before, after] : cases) fs::create_directories(root.path() / folder);
    for (const auto& [folder, before, after] : cases) chmod((root.path() / folder).c_str(), before);
    chmod(root.path().c_str(), 0700);

    // Success is an empty result. The relative mount point is skipped and must not be created.
    ASSERT_EQ(openFoldersAboveMounts(root.path(), {"/usr/lib", "/root/.cache", "relative/ignored"}), std::nullopt);
    EXPECT_EQ(modeOf(root.path()), 0755u) << "the root above every mount";
    for (const auto& [folder, before, after] : cases) EXPECT_EQ(modeOf(root.path() / folder), after) << folder;
    EXPECT_FALSE(fs::exists(root.path() / "relative"));
}

// A folder already wider than passage keeps its mode: 01777, with the sticky bit, is left as it is
// rather than set to 0755.
TEST(SandboxFolders, AFolderThatKeepsMoreThanPassageKeepsIt) {
    test_support::TemporaryDirectory root;
    fs::create_directories(root.path() / "tmp" / "x");
    chmod((root.path() / "tmp").c_str(), 01777);
    ASSERT_EQ(openFoldersAboveMounts(root.path(), {"/tmp/x"}), std::nullopt);
    EXPECT_EQ(modeOf(root.path() / "tmp"), 01777u);
}

// The child gets a private mount namespace and mounts a tmpfs at "other" with mode 700. No folder
// on that file system may change.
TEST(SandboxFolders, FoldersOnAnotherFileSystemAreLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system for the case needs root";
    test_support::TemporaryDirectory root;
    fs::create_directories(root.path() / "other");
    const auto outcome = test_support::runInChild([&](int report) {
        // A file system of its own at /other, with a folder above a mount point in it.
        if (!test_support::enterPrivateMountNamespace() ||
            mount("tmpfs", (root.path() / "other").c_str(), "tmpfs", 0, "mode=700") != 0) {
            // Writing "no mount" makes the expectation fail with a readable report, rather than a
            // silent pass.
            test_support::writeReport(report, "no mount");
            return;
        }
        fs::create_directories(root.path() / "other" / "inner" / "point");
        chmod((root.path() / "other" / "inner").c_str(), 0700);
        const auto problem = openFoldersAboveMounts(root.path(), {"/other/inner/point"});
        test_support::writeReport(report, (problem ? *problem : std::string("done")) + " " +
                                              std::to_string(modeOf(root.path() / "other")) + " " +
                                              std::to_string(modeOf(root.path() / "other" / "inner")));
    });
    ASSERT_TRUE(outcome.exited);
    // std::to_string prints 0700 in decimal as 448. The report is built the same way, so the
    // expected text is "done 448 448".
    EXPECT_EQ(outcome.report, "done " + std::to_string(0700) + " " + std::to_string(0700));
}

}  // namespace
}  // namespace linux_host
