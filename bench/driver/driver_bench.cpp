// softphone-driver's session start against WebKitWebDriver's, side by side in
// one run: from POST /session to a session whose web app has loaded (for
// WebKitWebDriver alone, its answer plus the wait for the app), cold and
// warm, and the first commands after it. Prints one JSON object per measure.
// Usage: driver_bench --driver PATH --program PATH --rounds N --scratch DIR
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/driver_run.h"
#include "tests/end_to_end/loopback_http.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Elapsed milliseconds as a double, so sub-millisecond parts are kept.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The WebDriver execute/sync body that reports true once the page has loaded and
// window.CallService is an object.
const char* const readyScript =
    R"({"script":"return document.readyState === 'complete' && typeof window.CallService === 'object';","args":[]})";

std::string sessionId(const std::string& body) {
    // Parsing without exceptions keeps a bad body from throwing. An empty id means no session, and
    // callers check for it.
    const auto answer = json::parse(body, nullptr, false);
    if (!answer.is_object() || !answer["value"].is_object() || !answer["value"]["sessionId"].is_string()) return "";
    return answer["value"]["sessionId"];
}

// The first commands of a test: the title, then a script.
void firstCommands(int port, const std::string& id, std::map<std::string, std::vector<double>>& figures,
                   const std::string& kind) {
    // Each figure is filed under its kind, such as "cold: first GET /title".
    auto start = Clock::now();
    test_support::httpRequest(port, "GET", "/session/" + id + "/title");
    figures[kind + ": first GET /title"].push_back(millisecondsSince(start));
    start = Clock::now();
    test_support::httpRequest(port, "POST", "/session/" + id + "/execute/sync",
                              R"({"script":"return typeof window.CallService;","args":[]})");
    figures[kind + ": first executeScript"].push_back(millisecondsSince(start));
}

// WebKitWebDriver alone, started before the clock: its answer, then the wait for the app.
double plainSession(const std::string& program, const std::string& dataDir) {
    const int port = test_support::freeLoopbackPort();
    // The child takes its own process group, so kill(-driver) reaches WebKitWebDriver and every
    // process it starts.
    const pid_t driver = fork();
    if (driver == 0) {
        setpgid(0, 0);
        // The program's output is not the benchmark's.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        // Removes the benchmark's display variables from the driver's environment, so the program
        // it starts finds none.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        const std::string portArgument = "--port=" + std::to_string(port);
        execl("/usr/bin/WebKitWebDriver", "WebKitWebDriver", "--host=127.0.0.1", portArgument.c_str(), nullptr);
        // Runs only when execl fails.
        _exit(127);
    }
    // Polls every 5 ms until /status answers 200. The wait happens before the clock starts, so
    // driver startup is not timed.
    while (test_support::httpRequest(port, "GET", "/status").status != 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The capabilities pass the program's path and its flags, including a fresh data directory,
    // through webkitgtk:browserOptions.
    const json request{{"capabilities",
                        {{"alwaysMatch",
                          {{"browserName", "softphone"},
                           {"webkitgtk:browserOptions",
                            {{"binary", program},
                             {"args", {"--webdriver", "--headless", "--automation", "--data-dir=" + dataDir}}}}}}}}};
    const auto start = Clock::now();
    const auto id = sessionId(test_support::httpRequest(port, "POST", "/session", request.dump()).body);
    double figure = -1;
    // Polls the readiness script every 5 ms and gives up after 30 s. A timeout or a missing
    // session id leaves the figure at -1.
    while (!id.empty()) {
        const auto ready = json::parse(
            test_support::httpRequest(port, "POST", "/session/" + id + "/execute/sync", readyScript).body, nullptr, false);
        if (ready.is_object() && ready.value("value", json()) == true) {
            figure = millisecondsSince(start);
            break;
        }
        if (millisecondsSince(start) > 30000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!id.empty()) test_support::httpRequest(port, "DELETE", "/session/" + id);
    // Kills the whole group, then reaps the child, so no driver outlives the round.
    kill(-driver, SIGKILL);
    waitpid(driver, nullptr, 0);
    return figure;
}

// A process's proportional set size in KiB (its share of pages it shares).
long pssKib(pid_t pid) {
    // Reads the first "Pss:" value in smaps_rollup and skips the rest of each other line. An
    // unreadable file or a missing key gives 0.
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string name;
    long value = 0;
    while (rollup >> name) {
        if (name == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// The same scan as pssKib, for "VmRSS:" in /proc/PID/status.
long rssKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    long value = 0;
    while (status >> name) {
        if (name == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string driverPath, program, scratch;
    int rounds = 5;
    // Arguments are read in name-value pairs. Unknown names and a trailing lone argument are
    // ignored, and a non-numeric rounds value makes stoi throw.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--driver") driverPath = argv[i + 1];
        else if (name == "--program") program = argv[i + 1];
        else if (name == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (name == "--scratch") scratch = argv[i + 1];
    }
    if (driverPath.empty() || program.empty() || scratch.empty()) {
        std::cerr << "usage: driver_bench --driver PATH --program PATH --rounds N --scratch DIR\n";
        return 2;
    }
    std::filesystem::create_directories(scratch);
    std::map<std::string, std::vector<double>> figures;
    driver_test::DriverRun cold(driverPath, {"--port", "0", "--program", program}, scratch);
    driver_test::DriverRun warm(driverPath, {"--port", "0", "--warm", "1", "--program", program}, scratch);
    // A port of 0 is taken to mean the driver did not start.
    if (cold.port() == 0 || warm.port() == 0) {
        std::cerr << "driver_bench: a softphone-driver did not start\n";
        return 1;
    }
    const json defaults{{"capabilities", {{"alwaysMatch", {{"browserName", "softphone"}}}}}};
    // Taken before any session, to compare with the reading after all of them.
    const long coldDriverBefore = rssKib(cold.pid());
    // One untimed round first, so that every timed one finds the files in the cache.
    for (int round = 0; round <= rounds; ++round) {
        const bool timed = round > 0;
        const double plain = plainSession(program, scratch + "/plain-" + std::to_string(round));
        if (timed) figures["WebKitWebDriver: POST /session + wait for the app"].push_back(plain);

        auto start = Clock::now();
        const auto coldId = sessionId(test_support::httpRequest(cold.port(), "POST", "/session", defaults.dump()).body);
        if (timed) figures["softphone-driver cold: POST /session"].push_back(millisecondsSince(start));
        if (timed && !coldId.empty()) firstCommands(cold.port(), coldId, figures, "cold");
        test_support::httpRequest(cold.port(), "DELETE", "/session/" + coldId);

        // The warm one ready, as the driver says, before the clock.
        warm.waitForLine("softphone-driver: warm session ready (1 of 1)", std::chrono::seconds(30), round + 1);
        start = Clock::now();
        const auto warmId = sessionId(test_support::httpRequest(warm.port(), "POST", "/session", defaults.dump()).body);
        if (timed) figures["softphone-driver warm: POST /session"].push_back(millisecondsSince(start));
        if (timed && !warmId.empty()) firstCommands(warm.port(), warmId, figures, "warm");
        test_support::httpRequest(warm.port(), "DELETE", "/session/" + warmId);
    }
    // Memory: an idle warm session's processes (the driver, the program, its
    // X server, WebKit's), and the cold driver's own after its sessions.
    warm.waitForLine("softphone-driver: warm session ready (1 of 1)", std::chrono::seconds(30), rounds + 2);
    long warmPss = 0;
    // Sums the PSS of every process the driver marked for the warm session, parsing each pid from
    // its string.
    for (const auto& process : driver_test::processesMarked(warm.mark(), warm.pid()))
        warmPss += pssKib(static_cast<pid_t>(std::stol(process)));
    std::cout << json{{"measure", "memory of an idle warm session (PSS)"}, {"value", warmPss}}.dump() << "\n";
    // The session count includes the untimed round.
    std::cout << json{{"measure", "softphone-driver's own RSS (KiB), before and after its sessions"},
                      {"before", coldDriverBefore}, {"after", rssKib(cold.pid())}, {"sessions", rounds + 1}}
                     .dump()
              << "\n";
    // The map prints measures in the alphabetical order of their names. An entry exists only after
    // a push_back, so no list is empty.
    for (auto& [measure, values] : figures) {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // The median is sorted[size / 2]: the third of 5 values, the upper middle of 4. "runs"
        // keeps the values in their original order.
        std::cout << json{{"measure", measure}, {"median", sorted[sorted.size() / 2]}, {"min", sorted.front()},
                          {"max", sorted.back()}, {"runs", values}}
                         .dump()
                  << "\n";
    }
    return 0;
}
