// Several headless runs on one machine at once, as a CI job's test shards
// start them: each has its own display, data directory, recordings and web
// storage, and none sees another's.
#include <gtest/gtest.h>

#include <sys/random.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "linux_host/launch/virtual_display.h"
#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::describe;
using test_support::hasLine;
using test_support::ProgramRun;

// The bytes run `seed` records; the script below makes the same ones.
std::string recordingBytes(int seed) {
    std::string bytes(4096 + static_cast<std::size_t>(seed), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 77) & 0xff);
    return bytes;
}

// A call driven as a CI job's script would: the page reports an incoming
// call, the user answers and hangs up on the system call screen, and the
// page saves its recording, always under the same name.
std::string callScript(int seed) {
    return R"JS(
(function () {
  'use strict';
  if (window.top !== window) return;
  const seed = )JS" + std::to_string(seed) + R"JS(;
  const actions = [];
  window.handleNotificationAction = (action) => actions.push(action);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function until(condition, what) {
    for (let i = 0; i < 500 && !(await condition()); i++) await sleep(20);
    if (!(await condition())) throw new Error('no ' + what);
  }
  const callIs = (status) => async () =>
    (await window.systemCallScreen.state()).calls.some((call) => call.status === status);
  function recording() {
    const bytes = new Uint8Array(4096 + seed);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + seed * 77) & 0xff;
    return btoa(String.fromCharCode.apply(null, bytes));
  }
  window.addEventListener('load', async () => {
    try {
      await window.CallService.showIncomingCallNotification({ callerName: 'Shard ' + seed, callerNumber: '+1555010' + seed });
      await until(callIs('ringing'), 'ringing call');
      await window.systemCallScreen.answer();
      await until(() => actions.includes('ANSWER_CALL'), 'ANSWER_CALL');
      const saved = await window.CallService.saveRecording({ filename: 'call', data: recording() });
      console.log('saved ' + saved.filename);
      await window.systemCallScreen.end();
      await until(() => actions.includes('HANGUP') || actions.includes('DECLINE_CALL'), 'end of the call');
      await until(async () => !(await callIs('connected')()), 'ended call');
      console.log('call done: ' + actions.join(' '));
      window.systemCallScreen.quit(0);
    } catch (error) {
      console.log('call failed: ' + error + ' after ' + actions.join(' '));
      window.systemCallScreen.quit(1);
    }
  });
})();
)JS";
}

// One run's bundle, data directory and script.
struct Shard {
    test_support::TemporaryDirectory root;

    std::filesystem::path web() const { return root.path() / "web"; }
    std::filesystem::path data() const { return root.path() / "data"; }

    void writePage(const std::string& body, const std::string& script) const {
        std::filesystem::create_directories(web());
        test_support::writeFile(web() / "index.html",
                               "<!doctype html><html><head><meta charset=\"utf-8\"><title>Shard</title></head><body>" +
                                   body + "</body></html>");
        test_support::writeFile(root.path() / "script.js", script);
    }

    test_support::ProgramLaunch launch(const std::filesystem::path& dataDirectory) const {
        return {.program = SOFTPHONE_PROGRAM,
                .arguments = {"--headless", "--automation", "--automation-script", (root.path() / "script.js").string(),
                              "--web-dir", web().string(), "--data-dir", dataDirectory.string()},
                .timeout = std::chrono::seconds(90),
                .terminateAfterLine = std::nullopt,
                .display = std::nullopt};
    }
};

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
    return names;
}

TEST(ManyRuns, FourHeadlessRunsAtOnceEachKeepToTheirOwnDataDirectory) {
    constexpr int runs = 4;
    std::vector<std::unique_ptr<Shard>> shards;
    for (int seed = 1; seed <= runs; ++seed) {
        shards.push_back(std::make_unique<Shard>());
        shards.back()->writePage("<p>A web app of its own</p>", callScript(seed));
    }
    std::vector<ProgramRun> results(runs);
    {
        std::vector<std::jthread> started;
        for (int i = 0; i < runs; ++i) {
            started.emplace_back([&, i] { results[i] = test_support::runProgram(shards[i]->launch(shards[i]->data())); });
        }
    }
    for (int i = 0; i < runs; ++i) {
        const auto context = "run " + std::to_string(i + 1) + "\n" + describe(results[i]);
        EXPECT_EQ(results[i].exitStatus, 0) << context;
        EXPECT_TRUE(hasLine(results[i], "saved call.m4a")) << context;
        const auto recordings = shards[i]->data() / "CallRecordings";
        EXPECT_EQ(namesIn(recordings), std::vector<std::string>{"call.m4a"}) << context;
        EXPECT_EQ(test_support::readFile(recordings / "call.m4a"), recordingBytes(i + 1)) << context;
    }
}

// Which file a path names now, so that a socket that another run's server has
// made at the same path since (other tests start displays too) is told apart.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino, status.st_ctim};
}

// The display a headless run starts: runs starting theirs in the same instant
// each get one of their own (the X server takes the first number whose
// socket it can bind), and none leaves its socket or its cookie behind after
// it has ended.
TEST(ManyRuns, DisplaysStartedAtOnceEachGetANumberOfTheirOwn) {
    constexpr int runs = 4;
    std::vector<linux_host::VirtualDisplay> displays(runs);
    std::vector<std::optional<std::string>> problems(runs);
    std::latch started(runs);
    std::latch checked(1);
    std::vector<std::string> sockets;
    std::vector<std::optional<FileIdentity>> socketFiles;
    std::vector<std::string> cookieFolders;
    {
        // A display dies with the thread that started it, as with the program's
        // main thread: each thread keeps its own until the checks are done.
        std::vector<std::jthread> threads;
        for (int i = 0; i < runs; ++i) {
            threads.emplace_back([&, i] {
                problems[i] = linux_host::VirtualDisplay::start(displays[i]);
                started.count_down();
                checked.wait();
                displays[i].stop();
            });
        }
        started.wait();
        std::set<std::string> names;
        for (int i = 0; i < runs; ++i) {
            EXPECT_EQ(problems[i], std::nullopt);
            names.insert(displays[i].name());
            sockets.push_back("/tmp/.X11-unix/X" + displays[i].name().substr(1));
            socketFiles.push_back(identityOf(sockets.back()));
            EXPECT_NE(socketFiles.back(), std::nullopt) << sockets.back();
            cookieFolders.push_back(std::filesystem::path(displays[i].authority()).parent_path().string());
            EXPECT_TRUE(std::filesystem::is_regular_file(displays[i].authority())) << displays[i].authority();
        }
        EXPECT_EQ(names.size(), static_cast<std::size_t>(runs));
        checked.count_down();
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const auto now = identityOf(sockets[i]);
        EXPECT_TRUE(now == std::nullopt || now != socketFiles[i]) << sockets[i] << " is still the one it made";
        EXPECT_FALSE(std::filesystem::exists(cookieFolders[i])) << cookieFolders[i] << " is left behind";
    }
}

// A page's storage that the next run asks for: what it found, then what it leaves.
std::string storageScript(const std::string& token) {
    return R"JS(
(function () {
  'use strict';
  if (window.top !== window) return;
  const open = indexedDB.open('shard', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('kept');
  open.onerror = () => { console.log('storage failed: ' + open.error); window.systemCallScreen.quit(1); };
  open.onsuccess = () => {
    const transaction = open.result.transaction('kept', 'readwrite');
    const store = transaction.objectStore('kept');
    const found = store.get('token');
    found.onsuccess = () => {
      console.log('found ' + (found.result === undefined ? 'nothing' : found.result));
      store.put(')JS" + token + R"JS(', 'token');
    };
    transaction.oncomplete = () => window.systemCallScreen.quit(0);
    transaction.onerror = () => { console.log('storage failed: ' + transaction.error); window.systemCallScreen.quit(1); };
  };
})();
)JS";
}

std::string randomToken() {
    std::uint64_t value = 0;
    EXPECT_EQ(getrandom(&value, sizeof value, 0), static_cast<ssize_t>(sizeof value));
    return "token-" + std::to_string(value);
}

// The web app's storage belongs to the data directory: a run with another
// one starts with none, and a later run with the same one finds it again.
TEST(ManyRuns, WebStorageStaysWithItsDataDirectory) {
    const std::string token = randomToken();
    Shard shard;
    shard.writePage("", storageScript(token));
    test_support::TemporaryDirectory other;
    struct Step {
        std::filesystem::path dataDirectory;
        std::string found;
    };
    const std::vector<Step> steps = {
        {shard.data(), "found nothing"},
        {other.path() / "data", "found nothing"},
        {shard.data(), "found " + token},
    };
    for (const auto& step : steps) {
        const auto result = test_support::runProgram(shard.launch(step.dataDirectory));
        const auto context = step.dataDirectory.string() + "\n" + describe(result);
        EXPECT_EQ(result.exitStatus, 0) << context;
        EXPECT_TRUE(hasLine(result, step.found)) << context;
    }
}

}  // namespace
