// What a run keeps is its user's alone: the data folder and everything in it
// (WebKit's storage, recordings, screenshots, logs) and the timeline, whoever
// made them first; and the web process is given no folder of the user's
// home that it may write, so that it leaves nothing there (WebKit still
// shows it the user's fonts and theme, read-only).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/web_processes.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// The page stores a password and a caller, saves a recording and takes a
// screenshot, so that each kind of file the run keeps is there.
constexpr const char* storingPage = R"HTML(<!doctype html><script>
(async () => {
  localStorage.setItem('password', 'hunter2');
  await new Promise((resolve, reject) => {
    const open = indexedDB.open('calls', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('last');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const transaction = open.result.transaction('last', 'readwrite');
      transaction.objectStore('last').put('Grace Hopper, +1 555 0100', 'caller');
      transaction.oncomplete = resolve;
      transaction.onerror = () => reject(transaction.error);
    };
  });
  await window.CallService.saveRecording({ filename: 'call.m4a', data: btoa('recorded') });
  await window.systemCallScreen.screenshot();
  console.log('STORED');
})().catch((error) => console.log('FAILED ' + error));
</script>)HTML";

// Every entry under `root` that group or others may use.
std::vector<std::string> openToOthers(const fs::path& root) {
    std::vector<std::string> found;
    const auto look = [&found](const fs::path& path) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return;
        if (status.st_mode & 077) found.push_back(path.string() + " " + std::to_string(status.st_mode & 0777));
    };
    look(root);
    if (!fs::is_directory(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) look(entry.path());
    return found;
}

TEST(PrivateFiles, WhatARunKeepsIsItsUsersAloneAndTheHomeFolderIsNotGiven) {
    test_support::TemporaryDirectory folder;
    const fs::path web = folder.path() / "web";
    const fs::path home = folder.path() / "home";
    const fs::path data = folder.path() / "data";
    const fs::path timeline = folder.path() / "timeline.jsonl";
    fs::create_directories(web);
    fs::create_directories(home / ".cache");
    test_support::writeFile(web / "index.html", storingPage);

    // Folders WebKit shows the web process when they are there.
    fs::create_directories(home / ".config" / "fontconfig");
    fs::create_directories(home / ".local" / "share" / "fonts");
    std::vector<std::string> writableHomeMounts;
    std::size_t webProcesses = 0;
    test_support::ProgramLaunch launch;
    launch.program = SOFTPHONE_PROGRAM;
    launch.arguments = {"--headless", "--automation", "--web-dir", web, "--data-dir", data, "--timeline", timeline};
    // A cache folder given, as a desktop session gives one: the run keeps to its own.
    launch.environment = {"HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / ".cache").string()};
    launch.terminateAfterLine = "STORED";
    launch.beforeTerminating = [&](pid_t program) {
        for (const pid_t process : test_support::webProcessesOf(program)) {
            ++webProcesses;
            const auto mounts = test_support::readFile("/proc/" + std::to_string(process) + "/mountinfo");
            std::istringstream lines(mounts);
            // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS ..."
            for (std::string line; std::getline(lines, line);) {
                std::istringstream fields(line);
                std::string id, parent, device, root, point, options;
                fields >> id >> parent >> device >> root >> point >> options;
                if (point.starts_with(home.string()) && !options.starts_with("ro")) writableHomeMounts.push_back(line);
            }
        }
    };
    const auto run = test_support::runProgram(launch);
    ASSERT_TRUE(test_support::hasLine(run, "STORED")) << test_support::describe(run);
    EXPECT_EQ(run.exitStatus, 128 + 15) << test_support::describe(run);

    for (const char* kept : {"WebKit", "CallRecordings", "screenshots", "logs", "cache"})
        EXPECT_TRUE(fs::is_directory(data / kept)) << kept << " is missing\n" << test_support::describe(run);
    EXPECT_EQ(openToOthers(data), std::vector<std::string>());
    EXPECT_EQ(openToOthers(timeline), std::vector<std::string>());

    EXPECT_GT(webProcesses, 0u) << "no web process was looked at";
    EXPECT_EQ(writableHomeMounts, std::vector<std::string>()) << "the web process may write in the home folder";
    EXPECT_TRUE(fs::is_empty(home / ".cache")) << "the run left files in the home folder's cache";
    // WebKit's sandbox files stay in the run's cache only while it runs.
    EXPECT_FALSE(fs::exists(data / "cache" / ".flatpak") && !fs::is_empty(data / "cache" / ".flatpak"))
        << "the sandbox's files stay behind";
}

}  // namespace
