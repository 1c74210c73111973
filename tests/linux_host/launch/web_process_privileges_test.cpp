// Which user a root run's web processes become, and which extension may
// make them so: one that only root could have put there.
#include "linux_host/launch/web_process_privileges.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>

#include "tests/support/temporary_directory.h"

namespace linux_host {
namespace {

namespace fs = std::filesystem;

// For each non-root uid the result is monostate, meaning nothing changes, even with no extension
// folders to search.
TEST(WebProcessUser, AProgramThatIsNotRootLeavesItsWebProcessesAsTheyAre) {
    for (const uid_t user : {1u, 1000u, 65534u}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(webProcessUser(user, {}))) << user;
    }
}

// The folders derive from the program's path. First comes the web-process folder under lib beside
// the bin folder, then the build's own folder, which must already hold the built extension file.
TEST(WebProcessUser, IsLookedForBesideTheProgramsBinFolderThenInTheBuild) {
    const auto folders = webProcessExtensionFolders("/usr/bin/softphone");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], "/usr/lib/softphone/web-process");
    // The build's own, which holds the extension it built.
    EXPECT_TRUE(fs::is_regular_file(folders[1] / webProcessExtensionFile)) << folders[1];
}

// Needs root, since only root can make root-owned files. A folder writable by its group or by
// others, or a file writable by others, makes the result an error mentioning writability by root
// alone. Otherwise the web processes become the nobody user, with its uid and gid and the folder
// where the extension was found.
TEST(WebProcessUser, ARootRunTakesOnlyAnExtensionRootAloneCouldHavePutThere) {
    if (geteuid() != 0) GTEST_SKIP() << "the extension must be root's, and only root makes files that are";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct Case {
        const char* what;
        fs::perms folderMode;
        fs::perms fileMode;
        bool taken;
    };
    const Case cases[] = {
        {"root's alone", fs::perms(0755), fs::perms(0644), true},
        {"root's, private", fs::perms(0700), fs::perms(0600), true},
        {"a folder anyone may write in", fs::perms(0777), fs::perms(0644), false},
        {"a folder its group may write in", fs::perms(0775), fs::perms(0644), false},
        {"a file anyone may write", fs::perms(0755), fs::perms(0666), false},
    };
    // SCOPED_TRACE attaches each case's description to every failure inside the loop body.
    for (const auto& [what, folderMode, fileMode, taken] : cases) {
        SCOPED_TRACE(what);
        test_support::TemporaryDirectory root;
        const fs::path missing = root.path() / "missing";
        const fs::path folder = root.path() / "web-process";
        fs::create_directory(folder);
        test_support::writeFile(folder / webProcessExtensionFile, "");
        fs::permissions(folder / webProcessExtensionFile, fileMode);
        fs::permissions(folder, folderMode);
        // The first folder is missing: the second is the one found.
        const auto user = webProcessUser(0, {missing, folder});
        if (taken) {
            ASSERT_TRUE(std::holds_alternative<WebProcessUser>(user));
            EXPECT_EQ(std::get<WebProcessUser>(user).extensionDirectory, folder);
            EXPECT_EQ(std::get<WebProcessUser>(user).uid, nobody->pw_uid);
            EXPECT_EQ(std::get<WebProcessUser>(user).gid, nobody->pw_gid);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(user));
            EXPECT_NE(std::get<std::string>(user).find("writable by root alone"), std::string::npos)
                << std::get<std::string>(user);
        }
    }
}

// When no listed folder holds the extension, a root run gets an error that names the folder
// searched.
TEST(WebProcessUser, ARootRunWithoutTheExtensionIsRefused) {
    test_support::TemporaryDirectory root;
    const auto user = webProcessUser(0, {root.path() / "lib" / "softphone" / "web-process"});
    ASSERT_TRUE(std::holds_alternative<std::string>(user));
    EXPECT_NE(std::get<std::string>(user).find((root.path() / "lib/softphone/web-process").string()), std::string::npos)
        << std::get<std::string>(user);
}

}  // namespace
}  // namespace linux_host
