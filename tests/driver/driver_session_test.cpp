// softphone-driver end to end: real sessions of the program behind WebKit's
// driver, spoken to in plain HTTP as a WebDriver client does, and what the
// driver leaves behind however it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/driver_run.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using driver_test::Answer;
using driver_test::DriverRun;
using driver_test::processesMarked;
using driver_test::request;
using driver_test::waitUntilNoneMarked;
using nlohmann::json;

// What the issue of a clean end allows the driver's children after it was told to end, or killed.
constexpr auto endLimit = std::chrono::seconds(2);

// Indents each line by two spaces; an empty list gives "", so tests compare with "" and print
// whatever is left when that fails.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line + "\n";
    return text;
}

// Each test gets a fresh directory, used as the driver's TMPDIR and for its error log. driver is
// declared after directory, so it is destroyed first: the driver is killed and its marked
// processes waited for before the directory goes.
class DriverSession : public ::testing::Test {
protected:
    // --port 0 lets the kernel choose the port, which DriverRun reads from the listening line; a
    // test's own arguments follow these.
    void start(std::vector<std::string> arguments = {}, bool throughParent = false,
               const std::vector<std::string>& environment = {}) {
        arguments.insert(arguments.begin(), {"--port", "0", "--program", SOFTPHONE_PROGRAM});
        driver = std::make_unique<DriverRun>(SOFTPHONE_DRIVER, arguments, directory.path().string(), throughParent,
                                             environment);
        ASSERT_NE(driver->port(), 0) << "no listening line; output:\n" << joined(driver->lines()) << errors();
    }
    std::string errors() const {
        return "standard error:\n" + test_support::readFile(directory.path() / "driver-errors.log");
    }
    // A null body sends no body and so no Content-Type.
    Answer call(const std::string& method, const std::string& path, const json& body = nullptr) {
        return request(driver->port(), method, path, body.is_null() ? "" : body.dump());
    }
    // A new session's id, with the answer's capabilities.
    std::string newSession(const json& capabilities = json::object(), json* answered = nullptr) {
        const auto answer = call("POST", "/session", {{"capabilities", {{"alwaysMatch", capabilities}}}});
        EXPECT_EQ(answer.status, 200) << answer.body << "\n" << errors();
        const auto value = json::parse(answer.body, nullptr, false);
        if (answered != nullptr) *answered = value;
        if (!value.is_object() || !value["value"].is_object() || !value["value"]["sessionId"].is_string()) return "";
        return value["value"]["sessionId"];
    }
    // Script with empty args; its value member, or null JSON when the answer has none.
    json script(const std::string& id, const std::string& source) {
        const auto answer = call("POST", "/session/" + id + "/execute/sync", {{"script", source}, {"args", json::array()}});
        EXPECT_EQ(answer.status, 200) << answer.body;
        return json::parse(answer.body, nullptr, false).value("value", json());
    }
    // The sessions' folders the driver made under the test's TMPDIR.
    std::vector<fs::path> sessionFolders() {
        std::vector<fs::path> found;
        for (const auto& run : fs::directory_iterator(directory.path()))
            if (run.path().filename().string().rfind("softphone-driver-", 0) == 0)
                for (const auto& session : fs::directory_iterator(run.path())) found.push_back(session.path());
        return found;
    }

    test_support::TemporaryDirectory directory;
    std::unique_ptr<DriverRun> driver;
};

TEST_F(DriverSession, AnswersWithTheAppLoadedRelaysCommandsAndEndsEverythingOnDelete) {
    // The user's cache, which a session's program leaves alone: its caches
    // are in its own data folder.
    const auto userCache = directory.path() / "user-cache";
    fs::create_directories(userCache);
    // The program's cache is pointed here and the folder must still be empty at the end.
    start({}, false, {"XDG_CACHE_HOME=" + userCache.string()});
    const auto id = newSession({{"browserName", "softphone"}});
    ASSERT_FALSE(id.empty());
    // Loaded when the session is answered: no wait for the app.
    EXPECT_EQ(script(id, "return [document.readyState, typeof window.CallService];"), json({"complete", "object"}));
    // --automation by default.
    EXPECT_EQ(script(id, "return typeof window.systemCallScreen;"), "object");
    const auto title = call("GET", "/session/" + id + "/title");
    EXPECT_EQ(title.status, 200);
    EXPECT_EQ(json::parse(title.body, nullptr, false)["value"], "Softphone") << title.body;
    // A command the driver refuses comes back with its status and error.
    const auto missing = call("POST", "/session/" + id + "/element", {{"using", "css selector"}, {"value", "#nothing-here"}});
    EXPECT_EQ(missing.status, 404) << missing.body;
    EXPECT_EQ(json::parse(missing.body, nullptr, false)["value"]["error"], "no such element") << missing.body;
    // /status counts live sessions, so it must show exactly this one.
    const auto status = json::parse(call("GET", "/status").body, nullptr, false);
    EXPECT_EQ(status["value"]["sessions"], 1) << status;

    // The session's own folder, private, with the program's data in it.
    const auto folders = sessionFolders();
    ASSERT_EQ(folders.size(), 1u);
    struct stat info {};
    ASSERT_EQ(stat(folders[0].c_str(), &info), 0);
    // Only the owner may read, write or enter it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The driver itself carries the mark; excluding its pid leaves what the session started.
    EXPECT_FALSE(processesMarked(driver->mark(), driver->pid()).empty());

    const auto ended = call("DELETE", "/session/" + id);
    EXPECT_EQ(ended.status, 200) << ended.body;
    EXPECT_EQ(json::parse(ended.body, nullptr, false), json({{"value", nullptr}}));
    // Answered once everything the session started has ended.
    EXPECT_EQ(joined(processesMarked(driver->mark(), driver->pid())), "");
    EXPECT_TRUE(sessionFolders().empty());
    EXPECT_EQ(call("GET", "/session/" + id + "/title").status, 404);
    // Any entry at all in the user's cache fails the test.
    for (const auto& entry : fs::recursive_directory_iterator(userCache)) ADD_FAILURE() << "left: " << entry.path();
}

TEST_F(DriverSession, BidiAskedGetsAClassicSessionThatSaysSo) {
    start();
    json answer;
    // As WebdriverIO asks by default.
    const auto id = newSession({{"browserName", "softphone"}, {"webSocketUrl", true},
                                {"unhandledPromptBehavior", "ignore"}}, &answer);
    ASSERT_FALSE(id.empty());
    // The session is made although webSocketUrl was asked for; the answer sets it false, so the
    // client keeps to classic commands.
    EXPECT_EQ(answer["value"]["capabilities"]["webSocketUrl"], false) << answer;
    EXPECT_EQ(answer["value"]["capabilities"]["browserName"], "softphone") << answer;
    EXPECT_EQ(script(id, "return typeof window.CallService;"), "object");
}

// 16 clients against a limit of 4: 4 sessions are expected and 12 refusals, each a 500 "session
// not created" whose message names "--max-sessions 4". Anything else fails.
TEST_F(DriverSession, SimultaneousStartsPastTheLimitAreRefusedClearly) {
    constexpr int limit = 4;
    constexpr int starts = 16;
    start({"--max-sessions", std::to_string(limit)});
    // Every request sent before any is answered: the clients wait at one gate.
    std::vector<Answer> answers(starts);
    std::vector<std::thread> clients;
    // A spin gate: each client counts itself in, then yields until all 16 have, so the requests go
    // out together.
    std::atomic<int> waiting{0};
    for (int i = 0; i < starts; ++i)
        clients.emplace_back([&, i]() {
            ++waiting;
            while (waiting.load() < starts) std::this_thread::yield();
            answers[i] = call("POST", "/session", {{"capabilities", json::object()}});
        });
    for (auto& client : clients) client.join();
    const std::string named = "--max-sessions " + std::to_string(limit);
    std::vector<std::string> created;
    int refused = 0;
    for (const auto& answer : answers) {
        const auto value = json::parse(answer.body, nullptr, false);
        if (answer.status == 200 && value["value"]["sessionId"].is_string()) {
            created.push_back(value["value"]["sessionId"]);
        } else if (answer.status == 500 && value["value"]["error"] == "session not created" &&
                   value["value"]["message"].get<std::string>().find(named) != std::string::npos) {
            ++refused;
        } else {
            ADD_FAILURE() << answer.status << " " << answer.body;
        }
    }
    EXPECT_EQ(created.size(), std::size_t{limit}) << errors();
    EXPECT_EQ(refused, starts - limit);
    const auto status = json::parse(call("GET", "/status").body, nullptr, false);
    // The whole status object: full, so not ready, with no warm sessions configured.
    EXPECT_EQ(status["value"], json({{"ready", false},
                                     {"message", "4 of 4 sessions in use"},
                                     {"sessions", limit},
                                     {"maxSessions", limit},
                                     {"warm", 0}}));
    // Each session its own and served: no private driver crashed under the rush.
    for (const auto& id : created) {
        // Each id must appear once; a duplicate would mean two starts were given one session.
        EXPECT_EQ(std::count(created.begin(), created.end(), id), 1) << id;
        EXPECT_EQ(script(id, "return typeof window.CallService;"), "object") << id;
    }
}

TEST_F(DriverSession, PagesAndForeignHostsAreRefused) {
    start();
    const std::string port = std::to_string(driver->port());
    struct Case {
        std::map<std::string, std::string> headers;
        std::string line;
    };
    // A foreign Origin and a foreign Host must each get 403 and a line naming what was refused.
    const std::vector<Case> cases{
        {{{"Origin", "http://attacker.example"}}, "refused a request with an Origin (http://attacker.example)"},
        {{{"Host", "attacker.example:" + port}}, "refused a request for the host 'attacker.example:" + port + "'"},
    };
    for (const auto& c : cases) {
        const auto answer = request(driver->port(), "POST", "/session", R"({"capabilities":{}})", c.headers);
        EXPECT_EQ(answer.status, 403) << answer.body;
        EXPECT_TRUE(driver->waitForLine("softphone-driver: " + c.line, std::chrono::seconds(5))) << joined(driver->lines());
    }
    // The loopback names the driver listens as are taken, and [::1] answers where the machine has it.
    for (const auto& host : {"localhost:" + port, "[::1]:" + port})
        EXPECT_EQ(request(driver->port(), "GET", "/status", "", {{"Host", host}}).status, 200) << host;
    // A connection over [::1] is only tried when this machine can bind it.
    if (driver_test::hasIpv6Loopback()) {
        EXPECT_EQ(request(driver->port(), "GET", "/status", "", {}, true).status, 200) << "over [::1]";
    }
    const auto status = json::parse(call("GET", "/status").body, nullptr, false);
    EXPECT_EQ(status["value"]["sessions"], 0) << status;
    // No refused request may have started anything: only the driver carries the mark.
    EXPECT_TRUE(processesMarked(driver->mark(), driver->pid()).empty());
}

TEST_F(DriverSession, ASignalEndsEverySessionAndEverythingItStarted) {
    // SIGINT and SIGTERM each get a fresh driver in the same directory; the reset at the end drops
    // the previous run before the next start.
    for (const int signal : {SIGINT, SIGTERM}) {
        start();
        ASSERT_FALSE(newSession().empty());
        kill(driver->pid(), signal);
        // No except here: the driver itself must be gone too, and it must exit with status 0 after
        // logging its stop line.
        EXPECT_EQ(joined(waitUntilNoneMarked(driver->mark(), endLimit)), "") << strsignal(signal);
        EXPECT_EQ(driver->waitForExit(std::chrono::seconds(1)), 0) << strsignal(signal);
        EXPECT_TRUE(driver->waitForLine("softphone-driver: stopped by a signal, ending every session",
                                        std::chrono::seconds(1)));
        // The run's folder went with its sessions.
        for (const auto& entry : fs::directory_iterator(directory.path()))
            EXPECT_NE(entry.path().filename().string().rfind("softphone-driver-", 0), 0u) << entry.path();
        driver.reset();
    }
}

// SIGKILL gives the driver no chance to end its sessions; the test expects its children to end
// within endLimit all the same.
TEST_F(DriverSession, KilledItsChildrenEndWithIt) {
    start();
    ASSERT_FALSE(newSession().empty());
    ASSERT_FALSE(processesMarked(driver->mark(), driver->pid()).empty());
    kill(driver->pid(), SIGKILL);
    EXPECT_EQ(joined(waitUntilNoneMarked(driver->mark(), endLimit)), "");
}

TEST_F(DriverSession, TheEndOfTheProcessThatStartedItEndsEverySession) {
    // pid() is then the shell; killing it leaves the driver orphaned. The test expects the driver
    // to notice and end as on a signal, removing its run's folder.
    start({}, true);
    ASSERT_FALSE(newSession().empty());
    kill(driver->pid(), SIGKILL);
    EXPECT_EQ(joined(waitUntilNoneMarked(driver->mark(), endLimit)), "");
    // Ended as on a signal: the sessions' folders went with them.
    EXPECT_TRUE(driver->waitForLine("ending every session", std::chrono::seconds(1))) << joined(driver->lines());
    for (const auto& entry : fs::directory_iterator(directory.path()))
        EXPECT_NE(entry.path().filename().string().rfind("softphone-driver-", 0), 0u) << entry.path();
}

TEST_F(DriverSession, ASessionIdlePastItsTimeoutIsEnded) {
    // A 2-second timeout. The script command restarts the idle clock, so the ending line must name
    // 2 seconds without a command; 10 seconds allows for the session's start and end.
    start({"--session-timeout", "2"});
    const auto id = newSession();
    ASSERT_FALSE(id.empty());
    // A command keeps it going; then nothing does.
    EXPECT_EQ(script(id, "return 1;"), 1);
    EXPECT_TRUE(driver->waitForLine("softphone-driver: session " + id + " ended after 2 seconds without a command",
                                    std::chrono::seconds(10)))
        << joined(driver->lines());
    // The driver keeps running, so its own pid is excluded and only the session's processes must
    // be gone.
    EXPECT_EQ(joined(waitUntilNoneMarked(driver->mark(), endLimit, driver->pid())), "");
    EXPECT_EQ(call("GET", "/session/" + id + "/title").status, 404);
    EXPECT_TRUE(sessionFolders().empty());
}

TEST_F(DriverSession, ASessionWhoseClientLeftBeforeItsAnswerIsEnded) {
    start();
    // The client sends a new-session request and closes at once; the driver is expected to start
    // the session, find nobody to answer and end it.
    driver_test::requestAndLeave(driver->port(), "POST", "/session", R"({"capabilities":{}})");
    EXPECT_TRUE(driver->waitForLine("ended: its client left before it started", std::chrono::seconds(30)))
        << joined(driver->lines()) << errors();
    EXPECT_EQ(joined(waitUntilNoneMarked(driver->mark(), endLimit, driver->pid())), "");
    const auto status = json::parse(call("GET", "/status").body, nullptr, false);
    EXPECT_EQ(status["value"]["sessions"], 0) << status;
}

TEST_F(DriverSession, AWarmSessionIsHandedToAMatchingRequestAndAnotherStartsBehindIt) {
    // One warm session is made ahead; the test waits up to 30 seconds for it to be ready before
    // taking its folder.
    start({"--warm", "1"});
    ASSERT_TRUE(driver->waitForLine("softphone-driver: warm session ready (1 of 1)", std::chrono::seconds(30)))
        << joined(driver->lines()) << errors();
    const auto warmFolders = sessionFolders();
    ASSERT_EQ(warmFolders.size(), 1u);
    // Timeouts are set on the warm session; anything else that differs asks for a cold one.
    json answer;
    // A timeouts capability can be set on the warm session, so this request takes it and the
    // answer shows the script timeout applied.
    const auto warm = newSession({{"browserName", "softphone"}, {"timeouts", {{"script", 1234}}}}, &answer);
    ASSERT_FALSE(warm.empty());
    EXPECT_EQ(answer["value"]["capabilities"]["timeouts"]["script"], 1234) << answer;
    // Turning automation off differs from the warm session, so this one starts cold and lacks
    // window.systemCallScreen.
    const auto cold = newSession({{"softphone:options", {{"automation", false}}}});
    ASSERT_FALSE(cold.empty());
    EXPECT_EQ(script(warm, "return typeof window.systemCallScreen;"), "object");
    EXPECT_EQ(script(cold, "return typeof window.systemCallScreen;"), "undefined");
    // The warm session's folder is the one made ahead; it goes with the session.
    EXPECT_EQ(call("DELETE", "/session/" + warm).status, 200);
    // Deleting the warm session removes the folder made ahead for it.
    EXPECT_FALSE(fs::exists(warmFolders[0]));
    // Another started behind the one handed out.
    EXPECT_TRUE(driver->waitForLine("softphone-driver: warm session ready (1 of 1)", std::chrono::seconds(30), 2));
    const auto status = json::parse(call("GET", "/status").body, nullptr, false);
    // The remaining cold session counts as one session, and the replacement as warm.
    EXPECT_EQ(status["value"]["sessions"], 1) << status;
    EXPECT_EQ(status["value"]["warm"], 1) << status;
}

TEST_F(DriverSession, KeptDataStaysUnderTheSessionsId) {
    const auto kept = directory.path() / "kept";
    start({"--keep-data", kept.string()});
    const auto id = newSession({{"softphone:options", {{"automation", false}}}});
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(script(id, "return typeof window.systemCallScreen;"), "undefined");
    EXPECT_EQ(call("DELETE", "/session/" + id).status, 200);
    // With --keep-data the program's data stays at <kept>/<session id>/data after the session is
    // deleted.
    EXPECT_TRUE(fs::is_directory(kept / id / "data")) << kept / id;
}

}  // namespace
