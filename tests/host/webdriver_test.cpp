// The program under a real WebDriver driver (WebKitWebDriver), spoken to in
// plain HTTP over loopback as any WebDriver client does, and the program's
// refusals when no driver, or no driver of this machine, is there.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/loopback_http.h"
#include "tests/host/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::ProgramRun;
using testsupport::describe;

// Each run copies driven.html or plain.html from this folder into its own web folder as
// index.html.
const fs::path pages = SOFTPHONE_TEST_PAGES;
const char* const driverProgram = "/usr/bin/WebKitWebDriver";

// Waits up to `limit` for `condition`, looking every tenth of a second.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked at least once, even with a zero limit, and the wait can overrun the
    // limit by up to one sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Processes whose environment carries `marker`: what a run started, however
// far from the process that started it.
std::vector<std::string> processesMarked(const std::string& marker) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only the all-digit entries under /proc are processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        // The environment is read as raw text, and the marker is searched for anywhere in it.
        const auto environment = testsupport::readFile(entry.path() / "environ");
        if (environment.find(marker) == std::string::npos) continue;
        auto command = testsupport::readFile(entry.path() / "cmdline");
        // Command-line arguments are separated by NUL bytes; spaces make the failure message
        // readable.
        std::replace(command.begin(), command.end(), '\0', ' ');
        found.push_back(name + ": " + command);
    }
    return found;
}

class WebDriverSession : public ::testing::Test {
protected:
    WebDriverSession() {
        fs::create_directory(web);
        fs::copy_file(pages / "driven.html", web / "index.html");
        // The program through a wrapper that keeps its exit status, and marks
        // everything it starts.
        testsupport::writeFile(wrapper, "#!/bin/sh\nSOFTPHONE_TEST_RUN=" + marker +
                                            "\nexport SOFTPHONE_TEST_RUN\n'" + SOFTPHONE_PROGRAM + "' \"$@\"\necho $? > '" +
                                            statusFile.string() + ".partial'\nmv '" + statusFile.string() +
                                            ".partial' '" + statusFile.string() + "'\n");
        // The driver runs the wrapper as the program binary, so the wrapper must be executable.
        fs::permissions(wrapper, fs::perms::owner_all);
    }

    ~WebDriverSession() override {
        if (driver > 0) {
            // The negative id signals the driver's whole process group, which startDriver made, so
            // whatever the driver started in that group is killed too. Looping on EINTR makes sure
            // the driver is reaped.
            kill(-driver, SIGKILL);
            while (waitpid(driver, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Starts the driver on a free loopback port; false when it does not answer.
    bool startDriver() {
        port = testsupport::freeLoopbackPort();
        driver = fork();
        if (driver == 0) {
            // The child and the parent both set the group, so it exists whichever runs first, and
            // a kill of the group never misses.
            setpgid(0, 0);
            // The driver's output goes to driver.log, which driverLog attaches to failure
            // messages.
            const int log = open((directory.path() / "driver.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            // Both display variables are removed so that neither the driver nor what it starts
            // finds a display.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            const std::string portOption = "--port=" + std::to_string(port);
            execl(driverProgram, driverProgram, portOption.c_str(), "--host=127.0.0.1", static_cast<char*>(nullptr));
            // This is reached only when execl fails; 127 is the usual exit code for a command that
            // could not be run.
            _exit(127);
        }
        setpgid(driver, driver);
        // The driver counts as started only once its /status endpoint answers 200 within 20
        // seconds.
        return eventually([&] { return testsupport::httpRequest(port, "GET", "/status").status == 200; },
                          std::chrono::seconds(20));
    }

    json capabilities(std::vector<std::string> extraArguments = {}) const {
        // extraArguments go after these defaults; the driver launches the wrapper with this whole
        // list.
        std::vector<std::string> arguments = {"--webdriver", "--headless", "--automation", "--web-dir", web.string(),
                                              "--data-dir", (directory.path() / "data").string()};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        return json{{"capabilities",
                     {{"alwaysMatch",
                       {{"browserName", "softphone"},
                        {"webkitgtk:browserOptions", {{"binary", wrapper.string()}, {"args", arguments}}}}}}}};
    }

    // The answer's "value", or null with the failure noted.
    json command(const std::string& method, const std::string& path, const json& body = nullptr) {
        const auto answer = testsupport::httpRequest(port, method, path, body.is_null() ? "" : body.dump());
        EXPECT_EQ(answer.status, 200) << method << " " << path << ": " << answer.body << "\n" << driverLog();
        const auto parsed = json::parse(answer.body, nullptr, false);
        // An answer that does not parse, or has no value member, gives null, so callers' checks
        // fail and show the reason instead of throwing.
        return parsed.is_object() && parsed.contains("value") ? parsed["value"] : json();
    }

    std::string driverLog() const { return "driver's log:\n" + testsupport::readFile(directory.path() / "driver.log"); }

    testsupport::TemporaryDirectory directory;
    const fs::path web = directory.path() / "web";
    const fs::path wrapper = directory.path() / "softphone-under-driver";
    const fs::path statusFile = directory.path() / "status";
    // The process id and the temporary folder's name make the marker unique to this run, so other
    // runs' processes are never counted.
    const std::string marker = "softphone-webdriver-" + std::to_string(getpid()) + "-" + directory.path().filename().string();
    // -1 means no driver was started, so the destructor then kills nothing.
    pid_t driver = -1;
    int port = 0;
};

TEST_F(WebDriverSession, ADriverDrivesThePageAndDeletingTheSessionEndsTheProgram) {
    ASSERT_TRUE(startDriver()) << driverLog();
    const json session = command("POST", "/session", capabilities());
    ASSERT_TRUE(session.is_object() && session["sessionId"].is_string()) << session.dump() << "\n" << driverLog();
    const std::string base = "/session/" + session["sessionId"].get<std::string>();
    EXPECT_EQ(session["capabilities"]["browserName"], "softphone") << session.dump();
    // The driver shows the version without its trailing zeros.
    ASSERT_TRUE(session["capabilities"]["browserVersion"].is_string()) << session.dump();
    EXPECT_TRUE(std::string(SOFTPHONE_VERSION).starts_with(session["capabilities"]["browserVersion"].get<std::string>()))
        << session.dump();

    EXPECT_EQ(command("GET", base + "/title"), "Driven by WebDriver");
    const std::string script =
        "const done = arguments[arguments.length - 1];"
        "window.CallService.isServiceRunning().then((r) => done(JSON.stringify(r)), (e) => done('rejected: ' + e));";
    EXPECT_EQ(command("POST", base + "/execute/async", {{"script", script}, {"args", json::array()}}),
              "{\"isRunning\":false}");
    const json screenshot = command("GET", base + "/screenshot");
    // A PNG, base64-encoded: its signature, then more than a blank pixel's worth.
    ASSERT_TRUE(screenshot.is_string()) << screenshot.dump();
    EXPECT_EQ(screenshot.get<std::string>().substr(0, 11), "iVBORw0KGgo");
    EXPECT_GT(screenshot.get<std::string>().size(), 1000u);

    // Deleting the session should make the driver close the program, and the wrapper then writes
    // its exit status.
    command("DELETE", base);
    ASSERT_TRUE(eventually([&] { return fs::exists(statusFile); }, std::chrono::seconds(20)))
        << "the program did not end\n" << driverLog();
    // The wrapper's echo adds the newline.
    EXPECT_EQ(testsupport::readFile(statusFile), "0\n") << driverLog();
    std::vector<std::string> left;
    // The assignment inside the check keeps the last list found, so a failure shows which
    // processes were left behind.
    EXPECT_TRUE(eventually([&] { return (left = processesMarked(marker)).empty(); }, std::chrono::seconds(10)))
        << ::testing::PrintToString(left);
}

TEST(WebDriverLaunch, WithoutADriverWaitingTheProgramEndsWithOneLine) {
    // Nothing listens at this port, so the third case reaches the program's eight-second wait for
    // a session.
    const int nobody = testsupport::freeLoopbackPort();
    struct Case {
        std::optional<std::string> address;
        std::string line;
    };
    const std::vector<Case> cases = {
        {std::nullopt,
         "softphone: --webdriver waits for a WebDriver driver, and none started this program "
         "(WEBKIT_INSPECTOR_SERVER is not set)"},
        {"192.0.2.1:4444",
         "softphone: --webdriver takes a driver on this machine only, at a loopback address and port, not "
         "'192.0.2.1:4444'"},
        {"127.0.0.1:" + std::to_string(nobody),
         "softphone: no WebDriver session started within 8 seconds; is a driver waiting at 127.0.0.1:" +
             std::to_string(nobody) + "?"},
    };
    for (const auto& c : cases) {
        testsupport::TemporaryDirectory bundle;
        fs::create_directory(bundle.path() / "web");
        fs::copy_file(pages / "driven.html", bundle.path() / "web" / "index.html");
        if (c.address) {
            // The variable is set or cleared before each run, and unset again after it, so one
            // case never leaks into the next case or test.
            setenv("WEBKIT_INSPECTOR_SERVER", c.address->c_str(), 1);
        } else {
            unsetenv("WEBKIT_INSPECTOR_SERVER");
        }
        const auto result = testsupport::runProgram(
            {SOFTPHONE_PROGRAM,
             {"--webdriver", "--headless", "--web-dir", (bundle.path() / "web").string(), "--data-dir",
              (bundle.path() / "data").string()},
             std::chrono::seconds(30),
             std::nullopt,
             std::nullopt});
        unsetenv("WEBKIT_INSPECTOR_SERVER");
        EXPECT_FALSE(result.timedOut) << describe(result);
        EXPECT_EQ(result.exitStatus, 2) << describe(result);
        // Adding the newline to the search makes the line match only as a whole line ending there.
        EXPECT_NE(result.errors.find(c.line + "\n"), std::string::npos) << describe(result);
    }
}

TEST(WebDriverLaunch, WithoutTheOptionNoInspectorIsOpenedWhateverTheEnvironmentSays) {
    // WebKit would open its remote inspector at this address, for anyone to connect.
    const int port = testsupport::freeLoopbackPort();
    const std::string where = "127.0.0.1:" + std::to_string(port);
    testsupport::TemporaryDirectory bundle;
    fs::create_directory(bundle.path() / "web");
    fs::copy_file(pages / "plain.html", bundle.path() / "web" / "index.html");
    setenv("WEBKIT_INSPECTOR_SERVER", where.c_str(), 1);
    // Both inspector variables point at the port that the knocking thread watches.
    setenv("WEBKIT_INSPECTOR_HTTP_SERVER", where.c_str(), 1);
    std::atomic<bool> running{true};
    std::atomic<bool> answered{false};
    std::thread knocking([&] {
        while (running) {
            // The thread checks every 50 milliseconds for the whole run; a single answer is enough
            // to fail the test.
            if (testsupport::loopbackPortAnswers(port)) answered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The run's expected line; it is passed to runProgram and then checked with hasLine.
    const std::string verdict = "isServiceRunning {\"isRunning\":false}";
    const auto result = testsupport::runProgram(
        {SOFTPHONE_PROGRAM,
         {"--headless", "--web-dir", (bundle.path() / "web").string(), "--data-dir", (bundle.path() / "data").string()},
         std::chrono::seconds(40),
         verdict,
         std::nullopt});
    running = false;
    // Stopping and joining the thread before answered is read means it can no longer change during
    // the checks.
    knocking.join();
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    EXPECT_TRUE(testsupport::hasLine(result, verdict)) << describe(result);
    EXPECT_FALSE(answered) << "something listened at " << where << "\n" << describe(result);
}

}  // namespace
