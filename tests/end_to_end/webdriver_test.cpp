// The program under a real WebDriver driver (WebKitWebDriver), spoken to in
// plain HTTP over loopback as any WebDriver client does, and the program's
// refusals when no driver, or no driver of this machine, is there.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "recordings/base64.h"
#include "tests/end_to_end/loopback_http.h"
#include "tests/end_to_end/png_picture.h"
#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/webkit_driver_process.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::ProgramRun;
using test_support::describe;

const fs::path pages = SOFTPHONE_TEST_PAGES;
const fs::path sourceDirectory = SOFTPHONE_SOURCE_DIR;

// The driver's answer to a second session, word for word as
// docs/testing-web-apps.md quotes it.
const std::string secondSessionAnswer =
    R"({"value":{"error":"session not created","message":"Maximum number of active sessions","stacktrace":""}})";
// The section on WebDriver of docs/testing-web-apps.md, up to the next section
// of its level (its own subsections are part of it).
std::string webDriverSection() {
    const auto guide = test_support::readFile(sourceDirectory / "docs" / "testing-web-apps.md");
    const auto start = guide.find("\n## Testing your web app with WebDriver\n");
    if (start == std::string::npos) return {};
    return guide.substr(start, guide.find("\n## ", start + 1) - start);
}

// An element as WebDriver's JSON carries it.
const std::string elementKey = "element-6066-11e4-a52e-4f735466cecf";
json elementReference(const std::string& id) { return {{elementKey, id}}; }

// A screenshot as WebDriver answers it: a PNG in base64.
std::optional<test_support::Picture> pictureOf(const json& screenshot) {
    if (!screenshot.is_string()) return std::nullopt;
    std::string bytes;
    const auto failed = recordings::decodeBase64(screenshot.get<std::string>(), [&](std::span<const std::uint8_t> piece) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return std::optional<platform::Error>();
    });
    if (failed) return std::nullopt;
    return test_support::decodePng(bytes);
}

// Processes whose environment carries `marker`: what a run started, however
// far from the process that started it.
std::vector<std::string> processesMarked(const std::string& marker) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const auto environment = test_support::readFile(entry.path() / "environ");
        if (environment.find(marker) == std::string::npos) continue;
        auto command = test_support::readFile(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        found.push_back(name + ": " + command);
    }
    return found;
}

// Waits until no process carries `marker`: each one's end makes its pidfd
// readable. What is still marked once `limit` has passed.
std::vector<std::string> waitUntilNoneMarked(const std::string& marker, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = processesMarked(marker);
        if (left.empty() || std::chrono::steady_clock::now() > deadline) return left;
        std::vector<pollfd> ends;
        for (const auto& process : left) {
            // By its system call: glibc 2.36 declares pidfd_open without C linkage.
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(std::stol(process)), 0));
            if (pidfd >= 0) ends.push_back({pidfd, POLLIN, 0});
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // None open: each ended between the look and its pidfd; look again.
        const int ready = ends.empty() ? 1 : poll(ends.data(), ends.size(), std::max(0, static_cast<int>(wait.count())));
        for (const auto& end : ends) close(end.fd);
        if (ready == 0) return processesMarked(marker);
    }
}

// Waits until `file` exists: a file arriving in its folder makes the
// folder's inotify descriptor readable. False once `limit` has passed.
bool waitForFile(const fs::path& file, std::chrono::seconds limit) {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    // Watched before the first look, so that no arrival goes unseen.
    inotify_add_watch(watch, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool found = fs::exists(file);
    while (!found) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd arrival{watch, POLLIN, 0};
        const int ready = poll(&arrival, 1, std::max(0, static_cast<int>(wait.count())));
        if (ready == 0) break;
        alignas(inotify_event) char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        }
        found = fs::exists(file);
    }
    close(watch);
    return found;
}

class WebDriverSession : public ::testing::Test {
protected:
    WebDriverSession() {
        fs::create_directory(web);
        fs::copy_file(pages / "driven.html", web / "index.html");
        // The program through a wrapper that keeps its exit status, and marks
        // everything it starts.
        test_support::writeFile(wrapper, "#!/bin/sh\nSOFTPHONE_TEST_RUN=" + marker +
                                            "\nexport SOFTPHONE_TEST_RUN\n'" + SOFTPHONE_PROGRAM + "' \"$@\"\necho $? > '" +
                                            statusFile.string() + ".partial'\nmv '" + statusFile.string() +
                                            ".partial' '" + statusFile.string() + "'\n");
        fs::permissions(wrapper, fs::perms::owner_all);
    }

    // Starts the driver on a free loopback port; false when it does not answer.
    bool startDriver() { return driver.start(); }

    json capabilities(std::vector<std::string> extraArguments = {}, const fs::path& binary = {}) const {
        std::vector<std::string> arguments = {"--webdriver", "--headless", "--automation", "--web-dir", web.string(),
                                              "--data-dir", (directory.path() / "data").string()};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        return json{{"capabilities",
                     {{"alwaysMatch",
                       {{"browserName", "softphone"},
                        {"webkitgtk:browserOptions", {{"binary", (binary.empty() ? wrapper : binary).string()}, {"args", arguments}}}}}}}};
    }

    // The answer's "value", or null with the failure noted.
    json command(const std::string& method, const std::string& path, const json& body = nullptr) {
        const auto answer = test_support::httpRequest(driver.port(), method, path, body.is_null() ? "" : body.dump());
        EXPECT_EQ(answer.status, 200) << method << " " << path << ": " << answer.body << "\n" << driverLog();
        const auto parsed = json::parse(answer.body, nullptr, false);
        return parsed.is_object() && parsed.contains("value") ? parsed["value"] : json();
    }

    std::string driverLog() const { return driver.log(); }

    // A new session's path ("/session/ID"), empty when none began.
    std::string openSession() {
        const json session = command("POST", "/session", capabilities());
        if (!session.is_object() || !session["sessionId"].is_string()) {
            ADD_FAILURE() << session.dump() << "\n" << driverLog();
            return {};
        }
        return "/session/" + session["sessionId"].get<std::string>();
    }

    // Loaded, and a frame painted since. The page's screenshot is of the view
    // as it was last drawn, which comes a frame after the load; and input
    // that reaches a page not yet drawn may find nothing there to scroll.
    bool waitUntilPainted(const std::string& base) {
        const std::string painted =
            "const done = arguments[arguments.length - 1];"
            "const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"
            "if (document.readyState === 'complete') painted(); else addEventListener('load', painted);";
        return command("POST", base + "/execute/async", {{"script", painted}, {"args", json::array()}}) == true;
    }

    // The element `selector` finds, empty when none.
    std::string findElement(const std::string& base, const std::string& selector) {
        const json found = command("POST", base + "/element", {{"using", "css selector"}, {"value", selector}});
        return found.is_object() && found[elementKey].is_string() ? found[elementKey].get<std::string>() : "";
    }

    // The program's own processes (not its web processes or display) running now.
    std::vector<std::string> programsRunning() const {
        auto programs = processesMarked(marker);
        std::erase_if(programs, [](const std::string& process) {
            return process.find(": " + std::string(SOFTPHONE_PROGRAM) + " ") == std::string::npos;
        });
        return programs;
    }

    void expectDeletingTheSessionEndsTheProgramCleanly(const std::string& base) {
        command("DELETE", base);
        ASSERT_TRUE(waitForFile(statusFile, std::chrono::seconds(20))) << "the program did not end\n" << driverLog();
        EXPECT_EQ(test_support::readFile(statusFile), "0\n") << driverLog();
        const auto left = waitUntilNoneMarked(marker, std::chrono::seconds(10));
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    }

    test_support::TemporaryDirectory directory;
    const fs::path web = directory.path() / "web";
    const fs::path wrapper = directory.path() / "softphone-under-driver";
    const fs::path statusFile = directory.path() / "status";
    const std::string marker = "softphone-webdriver-" + std::to_string(getpid()) + "-" + directory.path().filename().string();
    test_support::WebKitDriverProcess driver{directory.path() / "driver.log"};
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

    expectDeletingTheSessionEndsTheProgramCleanly(base);
}

// An element's screenshot is the part of the page's screenshot it covers,
// pixel for pixel, wherever in the view the element stands: high, low or in
// the middle, where a picture made from the wrong rows shows.
TEST_F(WebDriverSession, AnElementsScreenshotIsThePartOfThePagesScreenshotItCovers) {
    fs::copy_file(pages / "screenshot_elements.html", web / "index.html", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(startDriver()) << driverLog();
    const std::string base = openSession();
    ASSERT_FALSE(base.empty());
    ASSERT_TRUE(waitUntilPainted(base));
    const auto page = pictureOf(command("GET", base + "/screenshot"));
    ASSERT_TRUE(page) << "the page's screenshot is no PNG";

    for (const std::string selector : {"#bar", "#upper", "#middle", "#caption", "#lower"}) {
        SCOPED_TRACE(selector);
        const std::string element = findElement(base, selector);
        ASSERT_FALSE(element.empty()) << driverLog();
        const json rect = command("GET", base + "/element/" + element + "/rect");
        ASSERT_TRUE(rect.is_object()) << rect.dump();
        const auto cropped = page->crop(rect["x"].get<int>(), rect["y"].get<int>(), rect["width"].get<int>(),
                                        rect["height"].get<int>());
        // More than a flat colour: two black pictures would be alike too.
        std::vector<test_support::Rgb> colours(cropped.pixels);
        std::sort(colours.begin(), colours.end(), [](auto a, auto b) {
            return std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue);
        });
        EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 1) << rect.dump();
        const auto picture = pictureOf(command("GET", base + "/element/" + element + "/screenshot"));
        ASSERT_TRUE(picture) << "the element's screenshot is no PNG";
        EXPECT_EQ(test_support::pictureDifferences(*picture, cropped), "") << rect.dump();
    }
    expectDeletingTheSessionEndsTheProgramCleanly(base);
}

TEST_F(WebDriverSession, ClicksTypingAndActionsReachThePageAsTrustedEvents) {
    ASSERT_TRUE(startDriver()) << driverLog();
    const std::string base = openSession();
    ASSERT_FALSE(base.empty());
    const std::string number = findElement(base, "#number");
    const std::string call = findElement(base, "#call");
    const std::string status = findElement(base, "#call-status");
    ASSERT_FALSE(number.empty() || call.empty() || status.empty()) << driverLog();
    // A page script that waits gives up after this.
    command("POST", base + "/timeouts", {{"script", 10000}});
    ASSERT_TRUE(waitUntilPainted(base));

    // An actions command with one input source of `type`.
    auto actionsOf = [](const std::string& type, json actions, json parameters = nullptr) {
        json inputSource = {{"type", type}, {"id", type + "-source"}, {"actions", std::move(actions)}};
        if (!parameters.is_null()) inputSource["parameters"] = std::move(parameters);
        return json{{"actions", json::array({std::move(inputSource)})}};
    };
    auto keyPress = [&](const std::string& key) {
        return actionsOf("key", json::array({{{"type", "keyDown"}, {"value", key}}, {{"type", "keyUp"}, {"value", key}}}));
    };
    const std::string backspace = "\uE003";
    // What the page heard since the last look, and the dialer as it shows.
    auto heard = [&] {
        return command("POST", base + "/execute/sync",
                       {{"script", "return window.heard.splice(0)"}, {"args", json::array()}});
    };
    auto shown = [&] {
        return std::pair{command("GET", base + "/element/" + number + "/property/value"),
                         command("GET", base + "/element/" + status + "/text")};
    };
    using Shown = std::pair<json, json>;

    struct Step {
        const char* what;
        std::string method;
        std::string path;
        json body;
        Shown after;
        // Events the page must have heard, in this order among the rest.
        std::vector<std::string> events;
        // Where the page is scrolled to after it, when it scrolls; WebKit
        // scrolls off the main thread.
        std::optional<int> scrollY;
    };
    const std::vector<Step> steps = {
        {"the wheel", "POST", base + "/actions",
         actionsOf("wheel", json::array({{{"type", "scroll"}, {"x", 10}, {"y", 10}, {"deltaX", 0}, {"deltaY", 50}}})),
         {"", "No call"}, {"wheel:trusted"}, 50},
        {"typing", "POST", base + "/element/" + number + "/value", {{"text", "555 12"}}, {"555 12", "Dialing 555 12"},
         {"keydown:trusted:5", "input:trusted", "keydown:trusted:5", "keydown:trusted:5", "keydown:trusted: ",
          "keydown:trusted:1", "keydown:trusted:2", "input:trusted"},
         std::nullopt},
        {"a key", "POST", base + "/actions", keyPress("7"), {"555 127", "Dialing 555 127"},
         {"keydown:trusted:7", "input:trusted", "keyup:trusted:7"}, std::nullopt},
        {"Backspace", "POST", base + "/actions", keyPress(backspace), {"555 12", "Dialing 555 12"},
         {"keydown:trusted:Backspace", "input:trusted", "keyup:trusted:Backspace"}, std::nullopt},
        {"a click", "POST", base + "/element/" + call + "/click", json::object(), {"555 12", "Calling 555 12"},
         {"pointerdown:trusted", "mousedown:trusted", "mouseup:trusted", "click:trusted"}, std::nullopt},
        // Clearing fires no input event: the page's status stays.
        {"clearing", "POST", base + "/element/" + number + "/clear", json::object(), {"", "Calling 555 12"}, {},
         std::nullopt},
        {"pointer actions", "POST", base + "/actions",
         actionsOf("pointer",
                   json::array({{{"type", "pointerMove"}, {"origin", elementReference(call)}, {"x", 0}, {"y", 0}},
                                {{"type", "pointerDown"}, {"button", 0}},
                                {{"type", "pointerUp"}, {"button", 0}}}),
                   {{"pointerType", "mouse"}}),
         {"", "Calling"}, {"pointerdown:trusted", "mousedown:trusted", "mouseup:trusted", "click:trusted"}, std::nullopt},
        {"releasing what is held", "DELETE", base + "/actions", nullptr, {"", "Calling"}, {}, std::nullopt},
    };
    for (const auto& step : steps) {
        const auto answer =
            test_support::httpRequest(driver.port(), step.method, step.path, step.body.is_null() ? "" : step.body.dump());
        EXPECT_EQ(answer.status, 200) << step.what << ": " << answer.body;
        if (step.scrollY) {
            // Answered by the page once it has scrolled there, or by the driver when the script times out.
            const std::string untilScrolled =
                "const [want, done] = arguments;"
                "const there = () => window.scrollY === want"
                "  && (removeEventListener('scroll', there), done(window.scrollY), true);"
                "there() || addEventListener('scroll', there);";
            const json scrolled = command("POST", base + "/execute/async",
                                          {{"script", untilScrolled}, {"args", json::array({*step.scrollY})}});
            EXPECT_EQ(scrolled, *step.scrollY) << step.what << ": scrollY " << scrolled.dump();
        }
        EXPECT_EQ(shown(), step.after) << step.what;
        const json events = heard();
        auto next = events.begin();
        for (const auto& expected : step.events) {
            next = std::find(next, events.end(), json(expected));
            EXPECT_NE(next, events.end()) << step.what << ": no " << expected << " in order in " << events.dump();
            if (next == events.end()) break;
            ++next;
        }
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const json& event) { return event.get<std::string>().find(":untrusted") != std::string::npos; }),
                  0)
            << step.what << ": " << events.dump();
    }

    expectDeletingTheSessionEndsTheProgramCleanly(base);
}

TEST_F(WebDriverSession, ASecondSessionIsRefusedAndTheFirstGoesOn) {
    ASSERT_TRUE(startDriver()) << driverLog();
    const std::string base = openSession();
    ASSERT_FALSE(base.empty());

    const auto second = test_support::httpRequest(driver.port(), "POST", "/session", capabilities().dump());
    EXPECT_EQ(second.status, 500) << second.body;
    EXPECT_EQ(json::parse(second.body, nullptr, false), json::parse(secondSessionAnswer)) << second.body;
    EXPECT_NE(webDriverSection().find("`" + secondSessionAnswer + "`"), std::string::npos)
        << "docs/testing-web-apps.md does not quote the answer " << secondSessionAnswer;
    // The driver answers a new session once its program is there: none was started.
    const auto programs = programsRunning();
    EXPECT_EQ(programs.size(), 1u) << ::testing::PrintToString(programs);

    EXPECT_EQ(command("GET", base + "/title"), "Driven by WebDriver");
    EXPECT_EQ(command("POST", base + "/execute/sync", {{"script", "return 6 * 7"}, {"args", json::array()}}), 42);
    expectDeletingTheSessionEndsTheProgramCleanly(base);
}

TEST(WebDriverLaunch, WithoutADriverWaitingTheProgramEndsWithOneLine) {
    const int nobody = test_support::freeLoopbackPort();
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
        test_support::TemporaryDirectory bundle;
        fs::create_directory(bundle.path() / "web");
        fs::copy_file(pages / "driven.html", bundle.path() / "web" / "index.html");
        if (c.address) {
            setenv("WEBKIT_INSPECTOR_SERVER", c.address->c_str(), 1);
        } else {
            unsetenv("WEBKIT_INSPECTOR_SERVER");
        }
        const auto result = test_support::runProgram(
            {SOFTPHONE_PROGRAM,
             {"--webdriver", "--headless", "--web-dir", (bundle.path() / "web").string(), "--data-dir",
              (bundle.path() / "data").string()},
             std::chrono::seconds(30),
             std::nullopt,
             std::nullopt});
        unsetenv("WEBKIT_INSPECTOR_SERVER");
        EXPECT_FALSE(result.timedOut) << describe(result);
        EXPECT_EQ(result.exitStatus, 2) << describe(result);
        EXPECT_NE(result.errors.find(c.line + "\n"), std::string::npos) << describe(result);
    }
}

TEST(WebDriverLaunch, WithoutTheOptionNoInspectorIsOpenedWhateverTheEnvironmentSays) {
    // WebKit would open its remote inspector at this address, for anyone to connect.
    const int port = test_support::freeLoopbackPort();
    const std::string where = "127.0.0.1:" + std::to_string(port);
    test_support::TemporaryDirectory bundle;
    fs::create_directory(bundle.path() / "web");
    fs::copy_file(pages / "plain.html", bundle.path() / "web" / "index.html");
    setenv("WEBKIT_INSPECTOR_SERVER", where.c_str(), 1);
    setenv("WEBKIT_INSPECTOR_HTTP_SERVER", where.c_str(), 1);
    std::atomic<bool> running{true};
    std::atomic<bool> answered{false};
    std::thread knocking([&] {
        // A port that starts listening signals no one: knocking now and then is the only way to catch it.
        while (running) {
            if (test_support::loopbackPortAnswers(port)) answered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const std::string verdict = "isServiceRunning {\"isRunning\":false}";
    const auto result = test_support::runProgram(
        {SOFTPHONE_PROGRAM,
         {"--headless", "--web-dir", (bundle.path() / "web").string(), "--data-dir", (bundle.path() / "data").string()},
         std::chrono::seconds(40),
         verdict,
         std::nullopt});
    running = false;
    knocking.join();
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    EXPECT_TRUE(test_support::hasLine(result, verdict)) << describe(result);
    EXPECT_FALSE(answered) << "something listened at " << where << "\n" << describe(result);
}

}  // namespace

TEST_F(WebDriverSession, WhenTheDriverEndsWithoutDeletingTheSessionTheProgramEndsToo) {
    // The program as the driver's own child, as a driver starts it.
    const fs::path direct = directory.path() / "softphone-started-by-driver";
    test_support::writeFile(direct, "#!/bin/sh\nSOFTPHONE_TEST_RUN=" + marker + "\nexport SOFTPHONE_TEST_RUN\nexec '" +
                                       SOFTPHONE_PROGRAM + "' \"$@\"\n");
    fs::permissions(direct, fs::perms::owner_all);
    ASSERT_TRUE(startDriver()) << driverLog();
    const json session = command("POST", "/session", capabilities({}, direct));
    ASSERT_TRUE(session.is_object() && session["sessionId"].is_string()) << session.dump() << "\n" << driverLog();
    ASSERT_EQ(programsRunning().size(), 1u);

    driver.killDriverOnly();
    const auto left = waitUntilNoneMarked(marker, std::chrono::seconds(20));
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left) << "\n" << driverLog();
    EXPECT_NE(driverLog().find("softphone: the WebDriver driver that started this program has ended\n"), std::string::npos)
        << driverLog();
}
