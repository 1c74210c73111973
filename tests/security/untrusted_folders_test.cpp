// A data folder someone else could have prepared is refused at start: one
// another user owns or may write into, or one whose recordings folder is a
// link (CallRecordings -> /root would let the page read and write there).
// The refused run touches nothing in it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// The user "nobody", or none where there is no such user.
std::optional<uid_t> nobody() {
    // getpwnam returns null when there is no passwd entry named nobody, so callers check before
    // using the uid.
    const passwd* entry = getpwnam("nobody");
    if (!entry) return std::nullopt;
    return entry->pw_uid;
}

// The fallback to uid 0 only shapes text; this is called only for cases whose prepare step
// succeeded, which needed giveToNobody and so a real nobody.
std::string nobodyName() { return "uid " + std::to_string(nobody().value_or(0)) + " (nobody)"; }

// Gives the effective uid, with the account name only when the passwd database has one, or just
// "uid 1000" when it has none.
std::string me() {
    const passwd* entry = getpwuid(geteuid());
    return "uid " + std::to_string(geteuid()) + (entry ? " (" + std::string(entry->pw_name) + ")" : "");
}

// One way a data folder can be untrustworthy; refusal gives the exact standard-error message
// without the "softphone: " prefix.
struct Prepared {
    const char* what;
    // Makes the folder `data` (and what it needs beside it in `outside`);
    // false when this machine cannot (another user needs root).
    std::function<bool(const fs::path& data, const fs::path& outside)> prepare;
    // The line the run is refused with.
    std::function<std::string(const fs::path& data, const fs::path& outside)> refusal;
};

// Succeeds only as root and only where nobody exists; the short-circuit order dereferences
// nobody() only once it is known to exist, and -1 keeps the group.
bool giveToNobody(const fs::path& path) { return geteuid() == 0 && nobody() && chown(path.c_str(), *nobody(), -1) == 0; }

TEST(UntrustedFolders, ADataFolderSomeoneElseCouldHavePreparedIsRefused) {
    // Each case differs from an acceptable folder in one respect, its mode, its owner or being a
    // link, either at the data folder itself or at CallRecordings inside it.
    const Prepared cases[] = {
        {"a data folder anyone may write in",
         [](const fs::path& data, const fs::path&) { return fs::create_directory(data) && chmod(data.c_str(), 0777) == 0; },
         [](const fs::path& data, const fs::path&) {
             return "the data folder " + data.string() + " may be written by others (mode 0777); make it private (chmod 700 " +
                    data.string() + ") or give another folder";
         }},
        {"a data folder its group may write in",
         [](const fs::path& data, const fs::path&) { return fs::create_directory(data) && chmod(data.c_str(), 0770) == 0; },
         [](const fs::path& data, const fs::path&) {
             // 0770 shows that write access for the group alone is enough to be refused, not only
             // write access for everyone.
             return "the data folder " + data.string() + " may be written by others (mode 0770); make it private (chmod 700 " +
                    data.string() + ") or give another folder";
         }},
        {"another user's data folder",
         [](const fs::path& data, const fs::path&) { return fs::create_directory(data) && giveToNobody(data); },
         [](const fs::path& data, const fs::path&) {
             return "the data folder " + data.string() + " belongs to " + nobodyName() +
                    ", not to the user running the program (" + me() + "); give a folder of your own";
         }},
        {"a data folder that is a link",
         [](const fs::path& data, const fs::path& outside) {
             // The non-error_code overload throws on failure instead of returning, so this prepare
             // step can report true unconditionally.
             fs::create_directory_symlink(outside, data);
             return true;
         },
         [](const fs::path& data, const fs::path&) {
             return "the data folder " + data.string() + " is a symbolic link; give the folder itself";
         }},
        {"a recordings folder that is a link",
         [](const fs::path& data, const fs::path& outside) {
             fs::create_directory(data);
             // The data folder here is a real one; only its recordings folder points outside.
             fs::create_directory_symlink(outside, data / "CallRecordings");
             return true;
         },
         [](const fs::path& data, const fs::path&) {
             return (data / "CallRecordings").string() + " is a symbolic link; give the folder itself";
         }},
        {"a recordings folder anyone may write in",
         [](const fs::path& data, const fs::path&) {
             return fs::create_directory(data) && fs::create_directory(data / "CallRecordings") &&
                    chmod((data / "CallRecordings").c_str(), 0777) == 0;
         },
         [](const fs::path& data, const fs::path&) {
             return (data / "CallRecordings").string() + " may be written by others (mode 0777); make it private (chmod 700 " +
                    (data / "CallRecordings").string() + ") or give another folder";
         }},
        {"another user's recordings folder",
         [](const fs::path& data, const fs::path&) {
             return fs::create_directory(data) && fs::create_directory(data / "CallRecordings") &&
                    giveToNobody(data / "CallRecordings");
         },
         [](const fs::path& data, const fs::path&) {
             return (data / "CallRecordings").string() + " belongs to " + nobodyName() +
                    ", not to the user running the program (" + me() + "); give a folder of your own";
         }},
    };
    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
    fs::create_directories(web);
    test_support::writeFile(web / "index.html", "<!doctype html><script>console.log('LOADED')</script>");
    int index = 0;
    for (const auto& prepared : cases) {
        // Each case gets its own numbered base, so a folder left by one case cannot affect the
        // next.
        const fs::path base = folder.path() / std::to_string(++index);
        const fs::path data = base / "data";
        const fs::path outside = base / "outside";  // stands for /root
        fs::create_directories(outside);
        // Cases that need another user are reported on standard output and skipped, not failed, so
        // the test still passes without root.
        if (!prepared.prepare(data, outside)) {
            std::cout << "skipped (needs root and a user nobody): " << prepared.what << "\n";
            continue;
        }
        // Taken after preparing, so the later check shows the refused run did not chmod anything;
        // for the link cases this reads the permissions of outside, which status follows to.
        const auto before = fs::status(data).permissions();
        test_support::ProgramLaunch launch;
        launch.program = SOFTPHONE_PROGRAM;
        launch.arguments = {"--headless", "--web-dir", web, "--data-dir", data};
        const auto run = test_support::runProgram(launch);
        EXPECT_EQ(run.exitStatus, 2) << prepared.what << "\n" << test_support::describe(run);
        // The whole of standard error must be this one line.
        EXPECT_EQ(run.errors, "softphone: " + prepared.refusal(data, outside) + "\n") << prepared.what;
        EXPECT_FALSE(test_support::hasLine(run, "LOADED")) << prepared.what;
        // Only a run that wrote through a link could fill outside; in the cases without a link it
        // stays empty anyway.
        EXPECT_TRUE(fs::is_empty(outside)) << prepared.what << ": the run wrote where the link leads";
        EXPECT_EQ(fs::status(data).permissions(), before) << prepared.what << ": the run changed the folder";
        // None of the folders that a successful start makes may appear.
        for (const char* made : {"WebKit", "logs", "cache"})
            EXPECT_FALSE(fs::exists(data / made)) << prepared.what << ": the refused run made " << made;
    }
}

// A folder of the user's that earlier runs left open to reading is made
// private, and the run goes on.
TEST(UntrustedFolders, AFolderOfTheUsersOpenToReadingIsMadePrivate) {
    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
    const fs::path data = folder.path() / "data";
    fs::create_directories(web);
    fs::create_directories(data / "CallRecordings");
    // 0755 lets others read and search but only the owner write, so it falls outside the refused
    // cases above and is expected to be tightened instead.
    chmod(data.c_str(), 0755);
    test_support::writeFile(web / "index.html", "<!doctype html><script>console.log('LOADED')</script>");
    test_support::ProgramLaunch launch;
    launch.program = SOFTPHONE_PROGRAM;
    launch.arguments = {"--headless", "--web-dir", web, "--data-dir", data};
    // Stopping once the page has logged means the check sees the folder after start-up.
    launch.terminateAfterLine = "LOADED";
    const auto run = test_support::runProgram(launch);
    EXPECT_TRUE(test_support::hasLine(run, "LOADED")) << test_support::describe(run);
    // owner_all is 0700: the group and other bits are removed and the owner's are kept.
    EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
}

}  // namespace
