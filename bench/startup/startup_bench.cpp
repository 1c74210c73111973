// Start-up of the softphone against bare programs (bare_webview.cpp, built
// on one toolkit or another) on the same page, each run a fresh program as every test in CI starts one:
//   exec     from fork/exec to the page's mark on standard output: the first
//            answered window.CallService call, against the bare program's
//            first script running;
//   webdriver  from WebKitWebDriver's new-session request to the first
//            command answered (GET title), the driver starting the program.
// Programs alternate run by run, the one going first turning over each round,
// so that the machine's drift falls on both alike. Prints Markdown.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux_host/launch/virtual_display.h"
#include "tests/end_to_end/loopback_http.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

const char* const driverProgram = "/usr/bin/WebKitWebDriver";

struct Settings {
    fs::path softphone;
    // The bare programs by name ("gtk3", "gtk4"), each measured against.
    std::vector<std::pair<std::string, fs::path>> bare;
    // The ratio each bare program's row is held to.
    std::map<std::string, std::string> targets;
    fs::path page;
    fs::path scratch;
    int rounds = 10;
    // Whether each program keeps its WebKit data and disk caches from run to
    // run (a CI job's tests sharing one home) or starts every run without them.
    bool sharedCaches = false;
    std::vector<std::string> measures = {"exec-own", "exec-shared", "webdriver"};
};

struct Program {
    std::string name;
    fs::path binary;
    // What it answers to as a WebDriver client's browserName.
    std::string browserName;
    // For a run on its own: given the page, the data folder and the mode.
    std::vector<std::string> arguments;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "startup_bench: " << message << "\n";
    std::exit(1);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process group of every process alive in it, from /proc.
std::vector<pid_t> groupMembers(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid pgrp ...; comm may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long parent = 0;
        long processGroup = 0;
        rest >> state >> parent >> processGroup;
        if (processGroup == group && state != "Z") members.push_back(std::stoi(name));
    }
    return members;
}

// Ends a run: the group it started in is asked to end, then killed, and the
// next run starts only once nothing of it is left.
void endGroup(pid_t leader) {
    kill(-leader, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    bool reaped = false;
    while (Clock::now() < deadline) {
        if (!reaped && waitpid(leader, nullptr, WNOHANG) == leader) reaped = true;
        if (reaped && groupMembers(leader).empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-leader, SIGKILL);
    if (!reaped) waitpid(leader, nullptr, 0);
    while (!groupMembers(leader).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Where a run keeps what WebKit writes: fresh for every run, or one per
// program for all its runs.
struct RunFolders {
    fs::path data;
    fs::path cache;
    fs::path config;
    fs::path appData;
};

RunFolders foldersFor(const Settings& settings, const std::string& program) {
    static int runs = 0;
    const fs::path base = settings.sharedCaches ? settings.scratch / ("shared-" + program)
                                                : settings.scratch / ("run-" + std::to_string(++runs));
    RunFolders folders{base / "xdg-data", base / "xdg-cache", base / "xdg-config", base / "app"};
    for (const auto& folder : {folders.data, folders.cache, folders.config, folders.appData}) fs::create_directories(folder);
    return folders;
}

// In the child, before exec: its own group, its display and folders, and
// standard error to `log`.
void prepareChild(const RunFolders& folders, const std::optional<std::string>& display, const fs::path& log) {
    setpgid(0, 0);
    if (display) {
        setenv("DISPLAY", display->c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_DATA_HOME", folders.data.c_str(), 1);
    setenv("XDG_CACHE_HOME", folders.cache.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folders.config.c_str(), 1);
    const int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
}

std::vector<char*> argumentVector(const fs::path& binary, const std::vector<std::string>& arguments) {
    std::vector<char*> vector;
    vector.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& argument : arguments) vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// From fork/exec to the line starting "STARTUP " on standard output, in ms.
std::optional<double> execToMark(const Settings& settings, const Program& program,
                                 const std::optional<std::string>& display, const std::string& expected) {
    const auto folders = foldersFor(settings, program.name);
    auto arguments = program.arguments;
    if (program.name == "softphone") {
        arguments.push_back("--data-dir");
        arguments.push_back(folders.appData.string());
    }
    const auto argv = argumentVector(program.binary, arguments);
    const fs::path log = settings.scratch / (program.name + ".log");
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) fail("cannot make a pipe");
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) fail("cannot fork");
    if (child == 0) {
        prepareChild(folders, display, log);
        dup2(output[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(child, child);
    close(output[1]);
    std::optional<double> elapsed;
    std::string text;
    const auto deadline = start + std::chrono::seconds(60);
    while (!elapsed && Clock::now() < deadline) {
        char buffer[4096];
        const ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            // The softphone marks its page's console lines; the bare program prints them plain.
            std::string line = text.substr(at, end - at);
            if (const std::string mark = "[page console.log] "; line.rfind(mark, 0) == 0) line.erase(0, mark.size());
            if (line.rfind("STARTUP ", 0) != 0) continue;
            if (line != expected) {
                std::cerr << program.name << " said '" << line << "'\n";
                break;
            }
            elapsed = millisecondsSince(start);
            break;
        }
    }
    close(output[0]);
    endGroup(child);
    if (!elapsed) std::cerr << program.name << ": no '" << expected << "' line; see " << log << "\n";
    return elapsed;
}

// A driver of the run's own, started before the clock (as a CI job starts it
// once), its environment passed on to the program it starts.
struct Driver {
    pid_t pid = -1;
    int port = 0;
};

Driver startDriver(const Settings& settings, const RunFolders& folders, const std::optional<std::string>& display) {
    Driver driver;
    driver.port = test_support::freeLoopbackPort();
    const fs::path log = settings.scratch / "driver.log";
    driver.pid = fork();
    if (driver.pid < 0) fail("cannot fork");
    if (driver.pid == 0) {
        prepareChild(folders, display, log);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        const std::string port = "--port=" + std::to_string(driver.port);
        execl(driverProgram, driverProgram, port.c_str(), "--host=127.0.0.1", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(driver.pid, driver.pid);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (test_support::httpRequest(driver.port, "GET", "/status", {}, std::chrono::seconds(2)).status != 200) {
        if (Clock::now() > deadline) fail("WebKitWebDriver did not answer; see " + log.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return driver;
}

// From the new-session request to the first command answered, in ms.
std::optional<double> webDriverStart(const Settings& settings, const Program& program,
                                     const std::optional<std::string>& display) {
    const auto folders = foldersFor(settings, program.name);
    auto arguments = program.arguments;
    arguments.insert(arguments.begin(), "--webdriver");
    if (program.name == "softphone") {
        arguments.push_back("--data-dir");
        arguments.push_back(folders.appData.string());
    }
    const Driver driver = startDriver(settings, folders, display);
    const json request = {{"capabilities",
                           {{"alwaysMatch",
                             {{"browserName", program.browserName},
                              {"webkitgtk:browserOptions", {{"binary", program.binary.string()}, {"args", arguments}}}}}}}};
    const auto start = Clock::now();
    const auto session = test_support::httpRequest(driver.port, "POST", "/session", request.dump());
    std::optional<double> elapsed;
    const auto parsed = json::parse(session.body, nullptr, false);
    if (session.status == 200 && parsed.is_object() && parsed["value"]["sessionId"].is_string()) {
        const std::string base = "/session/" + parsed["value"]["sessionId"].get<std::string>();
        const auto title = test_support::httpRequest(driver.port, "GET", base + "/title");
        if (title.status == 200 && title.body.find("Start-up benchmark") != std::string::npos) {
            elapsed = millisecondsSince(start);
        } else {
            std::cerr << program.name << ": title answered " << title.status << " " << title.body << "\n";
        }
        test_support::httpRequest(driver.port, "DELETE", base);
    } else {
        std::cerr << program.name << ": new session answered " << session.status << " " << session.body << "\n";
    }
    endGroup(driver.pid);
    return elapsed;
}

struct Summary {
    std::size_t runs = 0;
    double median = 0;
    double low = 0;   // 25th percentile
    double high = 0;  // 75th percentile
    double fastest = 0;
    double slowest = 0;
};

double quantile(const std::vector<double>& sorted, double q) {
    // Linear between the nearest ranks.
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const auto above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

Summary summarize(std::vector<double> samples) {
    Summary summary;
    summary.runs = samples.size();
    if (samples.empty()) return summary;
    std::sort(samples.begin(), samples.end());
    summary.median = quantile(samples, 0.5);
    summary.low = quantile(samples, 0.25);
    summary.high = quantile(samples, 0.75);
    summary.fastest = samples.front();
    summary.slowest = samples.back();
    return summary;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string spread(const Summary& summary) {
    return fixed(summary.low, 0) + "–" + fixed(summary.high, 0) + " (" + fixed(summary.fastest, 0) + "–" +
           fixed(summary.slowest, 0) + ")";
}

std::string tableRow(const std::vector<std::string>& cells) {
    std::string row = "|";
    for (const auto& cell : cells) row.append(" ").append(cell).append(" |");
    return row;
}

struct Measure {
    std::string key;
    std::string title;
    std::string display;
};

Settings parse(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(option + " needs a value");
            return argv[++i];
        };
        if (option == "--softphone") settings.softphone = value();
        else if (option == "--bare") {
            // NAME=PATH[:TARGET]
            const auto given = value();
            const auto equals = given.find('=');
            if (equals == std::string::npos) fail("--bare takes NAME=PATH[:TARGET]");
            auto path = given.substr(equals + 1);
            const auto colon = path.rfind(':');
            const auto name = given.substr(0, equals);
            if (colon != std::string::npos) {
                settings.targets[name] = path.substr(colon + 1);
                path.resize(colon);
            }
            settings.bare.emplace_back(name, path);
        }
        else if (option == "--page") settings.page = fs::absolute(value());
        else if (option == "--scratch") settings.scratch = fs::absolute(value());
        else if (option == "--rounds") settings.rounds = std::stoi(value());
        else if (option == "--caches") {
            const auto caches = value();
            if (caches != "fresh" && caches != "shared") fail("--caches takes fresh or shared");
            settings.sharedCaches = caches == "shared";
        } else if (option == "--measures") {
            settings.measures.clear();
            std::istringstream list(value());
            for (std::string item; std::getline(list, item, ',');) settings.measures.push_back(item);
        } else {
            fail("unknown option " + option +
                 "\nusage: startup_bench --softphone PATH --bare NAME=PATH[:TARGET]... --page DIR --scratch DIR [--rounds N] "
                 "[--caches fresh|shared] [--measures exec-own,exec-shared,webdriver]");
        }
    }
    if (settings.softphone.empty() || settings.bare.empty() || settings.page.empty() || settings.scratch.empty())
        fail("--softphone, --bare, --page and --scratch are needed");
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    std::vector<Program> programs = {
        {"softphone", settings.softphone, "softphone", {"--headless", "--web-dir", settings.page.string()}},
    };
    std::map<std::string, std::string> marks = {{"softphone", "STARTUP answered"}};
    for (const auto& [name, binary] : settings.bare) {
        programs.push_back({name, binary, "bare_webview", {"--headless", "--page", settings.page.string()}});
        marks[name] = "STARTUP script";
    }
    const std::vector<Measure> known = {
        {"exec-own", "exec to first answered call", "own Xvfb each"},
        {"exec-shared", "exec to first answered call", "one Xvfb for all"},
        {"webdriver", "WebDriver new session to first command", "own Xvfb each"},
    };

    // The one display of the shared runs, started as the programs start theirs.
    static linux_host::VirtualDisplay sharedDisplay;

    std::vector<std::string> rows;
    std::vector<std::string> details;
    for (const auto& measure : known) {
        if (std::find(settings.measures.begin(), settings.measures.end(), measure.key) == settings.measures.end())
            continue;
        std::optional<std::string> display;
        if (measure.key == "exec-shared") {
            if (sharedDisplay.name().empty())
                if (auto problem = linux_host::VirtualDisplay::start(sharedDisplay)) fail(*problem);
            // Its clients, the programs started below, need its cookie.
            setenv("XAUTHORITY", sharedDisplay.authority().c_str(), 1);
            display = sharedDisplay.name();
        }
        auto once = [&](const Program& program) {
            if (measure.key == "webdriver") return webDriverStart(settings, program, display);
            return execToMark(settings, program, display, marks.at(program.name));
        };
        std::map<std::string, std::vector<double>> samples;
        std::map<std::string, double> firstRuns;
        // One run of each first, untimed in the figures: it fills the
        // system's file cache with the programs and libraries.
        for (const auto& program : programs) {
            auto first = once(program);
            if (!first) fail(measure.key + ": " + program.name + " failed");
            firstRuns[program.name] = *first;
        }
        for (int round = 1; round <= settings.rounds; ++round) {
            for (std::size_t turn = 0; turn < programs.size(); ++turn) {
                const auto& program = programs[(turn + static_cast<std::size_t>(round)) % programs.size()];
                auto elapsed = once(program);
                if (!elapsed) fail(measure.key + ": " + program.name + " failed in round " + std::to_string(round));
                samples[program.name].push_back(*elapsed);
            }
            std::cerr << measure.key << " round " << round << "/" << settings.rounds << "\n";
        }
        const auto ours = summarize(samples["softphone"]);
        for (const auto& [name, binary] : settings.bare) {
            const auto floor = summarize(samples[name]);
            // The runs of a round ran back to back, under much the same load.
            std::vector<double> roundRatios;
            for (std::size_t i = 0; i < samples["softphone"].size(); ++i)
                roundRatios.push_back(samples["softphone"][i] / samples[name][i]);
            const auto ratios = summarize(roundRatios);
            const auto target = settings.targets.find(name);
            rows.push_back(tableRow({measure.title, measure.display, name, fixed(ours.median, 0), spread(ours),
                                     fixed(floor.median, 0), spread(floor), fixed(ours.median / floor.median, 2),
                                     fixed(ratios.median, 2) + " (" + fixed(ratios.low, 2) + "–" + fixed(ratios.high, 2) + ")",
                                     target == settings.targets.end() ? "" : "≤ " + target->second}));
        }
        for (const auto& program : programs) {
            std::string runs;
            for (double sample : samples[program.name]) runs.append(runs.empty() ? "" : " ").append(fixed(sample, 0));
            details.push_back(
                tableRow({measure.title, measure.display, program.name, fixed(firstRuns[program.name], 0), runs}));
        }
    }
    sharedDisplay.stop();

    std::cout << "| measure | display | against | softphone median ms | softphone p25–p75 (min–max) | bare median ms | bare "
                 "p25–p75 (min–max) | ratio of medians | ratio within a round: median (p25–p75) | target |\n";
    std::cout << "| --- | --- | --- | ---: | --- | ---: | --- | ---: | --- | --- |\n";
    for (const auto& row : rows) std::cout << row << "\n";
    std::cout << "\nEvery run, in the order run (ms):\n\n";
    std::cout << "| measure | display | program | first run (untimed) | rounds |\n";
    std::cout << "| --- | --- | --- | ---: | --- |\n";
    for (const auto& line : details) std::cout << line << "\n";
    return 0;
}
