// The X server of a headless run lets in only the clients that hold its
// cookie: another local user can neither list the run's windows, nor take a
// picture of the call screen, nor type into the page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// After gtest's headers: Xlib's macros (None) would break them.
#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "linux_host/launch/virtual_display.h"
#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// Whether a client whose XAUTHORITY is `authority` gets in, as Xlib connects.
bool letsIn(const std::string& display, const std::string& authority) {
    setenv("XAUTHORITY", authority.c_str(), 1);
    Display* connection = XOpenDisplay(display.c_str());
    unsetenv("XAUTHORITY");
    if (!connection) return false;
    XCloseDisplay(connection);
    return true;
}

struct Client {
    const char* who;
    // Its authority file, made from the server's own.
    std::function<std::string(const std::string& serverAuthority, const fs::path& folder)> authority;
    bool letIn;
};

TEST(XAuthorisation, OnlyAClientWithTheServersCookieGetsIn) {
    linux_host::VirtualDisplay display;
    ASSERT_EQ(linux_host::VirtualDisplay::start(display), std::nullopt);
    struct stat folder {};
    ASSERT_EQ(stat(fs::path(display.authority()).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the cookie's folder is open to others";

    const Client clients[] = {
        {"a client without a cookie",
         [](const std::string&, const fs::path& folder) { return (folder / "none").string(); }, false},
        {"a client with a cookie of its own",
         [](const std::string& server, const fs::path& folder) {
             std::string entry = test_support::readFile(server);
             entry.back() = static_cast<char>(entry.back() ^ 0x5a);  // the cookie is the entry's last field
             test_support::writeFile(folder / "other", entry);
             return (folder / "other").string();
         },
         false},
        {"a client with the server's cookie", [](const std::string& server, const fs::path&) { return server; }, true},
    };
    test_support::TemporaryDirectory scratch;
    for (const auto& client : clients) {
        EXPECT_EQ(letsIn(display.name(), client.authority(display.authority(), scratch.path())), client.letIn)
            << client.who;
    }
    const fs::path cookieFolder = fs::path(display.authority()).parent_path();
    display.stop();
    EXPECT_FALSE(fs::exists(cookieFolder)) << "the cookie stays behind in " << cookieFolder;
}

// A run killed before it could take its cookie away leaves the folder; the
// next start takes it away, and leaves those of runs still running.
TEST(XAuthorisation, TheCookieAKilledRunLeftIsTakenAwayByTheNextStart) {
    test_support::TemporaryDirectory temporary;
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const fs::path left = temporary.path() / ("softphone-display-" + std::to_string(ended) + "-AbCdEf");
    const fs::path running = temporary.path() / ("softphone-display-" + std::to_string(getpid()) + "-AbCdEf");
    for (const auto& folder : {left, running}) {
        fs::create_directory(folder);
        test_support::writeFile(folder / "Xauthority", "cookie");
    }
    const char* given = std::getenv("TMPDIR");
    const std::optional<std::string> saved = given ? std::optional<std::string>(given) : std::nullopt;
    setenv("TMPDIR", temporary.path().c_str(), 1);
    linux_host::VirtualDisplay display;
    const auto problem = linux_host::VirtualDisplay::start(display);
    saved ? setenv("TMPDIR", saved->c_str(), 1) : unsetenv("TMPDIR");
    ASSERT_EQ(problem, std::nullopt);
    EXPECT_FALSE(fs::exists(left)) << "the killed run's cookie stays";
    EXPECT_TRUE(fs::exists(running / "Xauthority")) << "a running run's cookie went";
    EXPECT_EQ(fs::path(display.authority()).parent_path().parent_path(), temporary.path());
}

// The program's own: its cookie is in a folder of the run, which goes with it.
TEST(XAuthorisation, AHeadlessRunKeepsItsCookiePrivateAndTakesItAway) {
    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
    const fs::path temporary = folder.path() / "tmp";
    fs::create_directories(web);
    fs::create_directories(temporary);
    test_support::writeFile(web / "index.html", "<!doctype html><script>console.log('SHOWN')</script>");
    std::optional<fs::path> cookie;
    fs::perms cookieMode{};
    test_support::ProgramLaunch launch;
    launch.program = SOFTPHONE_PROGRAM;
    launch.arguments = {"--headless", "--web-dir", web, "--data-dir", folder.path() / "data"};
    launch.environment = {"TMPDIR=" + temporary.string()};
    launch.terminateAfterLine = "SHOWN";
    launch.beforeTerminating = [&](pid_t) {
        for (const auto& entry : fs::directory_iterator(temporary)) {
            if (!fs::exists(entry.path() / "Xauthority")) continue;
            cookie = entry.path() / "Xauthority";
            cookieMode = fs::status(*cookie).permissions();
        }
    };
    const auto run = test_support::runProgram(launch);
    EXPECT_EQ(run.exitStatus, 128 + 15) << test_support::describe(run);
    ASSERT_TRUE(cookie) << "no cookie in the run's temporary folder\n" << test_support::describe(run);
    EXPECT_EQ(cookieMode, fs::perms::owner_read | fs::perms::owner_write) << *cookie;
    EXPECT_TRUE(fs::is_empty(temporary)) << "the run left its cookie behind\n" << test_support::describe(run);
}

}  // namespace
