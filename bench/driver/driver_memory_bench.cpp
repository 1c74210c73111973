// softphone-driver's own memory over many sessions: N sessions one after
// another (start, one command, end) against one driver with no warm session,
// its RSS and PSS sampled before the first and after every `--every`.
// Prints one JSON object per sample.
// Usage: driver_memory_bench --driver PATH --program PATH --sessions N --every K --scratch DIR
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/driver/driver_run.h"
#include "tests/end_to_end/loopback_http.h"

namespace {

using nlohmann::json;

// One field of a /proc file such as "Pss:" in smaps_rollup, in KiB.
long procFieldKib(const std::string& file, const std::string& field) {
    // Reads the first word of each line and skips the rest of the line. The number after a
    // matching name is returned. Returns -1 when the file cannot be read or has no such field.
    std::ifstream lines(file);
    std::string name;
    long value = 0;
    while (lines >> name) {
        if (name == field) {
            lines >> value;
            return value;
        }
        lines.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return -1;
}

std::string sessionId(const std::string& body) {
    // Parsing without exceptions yields a discarded value on bad JSON, which fails is_object. An
    // empty result is counted as a failed session.
    const auto answer = json::parse(body, nullptr, false);
    if (!answer.is_object() || !answer["value"].is_object() || !answer["value"]["sessionId"].is_string()) return "";
    return answer["value"]["sessionId"];
}

long openFiles(const std::string& proc) {
    std::error_code ignored;
    long count = 0;
    // Errors are collected in `ignored`, so an unreadable fd directory counts as 0.
    for (auto entry = std::filesystem::directory_iterator(proc + "/fd", ignored);
         entry != std::filesystem::directory_iterator(); entry.increment(ignored))
        ++count;
    return count;
}

void sample(pid_t pid, int sessions, int failed, double seconds) {
    const std::string proc = "/proc/" + std::to_string(pid);
    // Fields that cannot be read appear as -1. std::endl flushes each line, so every sample shows
    // up as soon as it is taken.
    std::cout << json{{"sessions", sessions},
                      {"rss", procFieldKib(proc + "/status", "VmRSS:")},
                      {"pss", procFieldKib(proc + "/smaps_rollup", "Pss:")},
                      {"privateDirty", procFieldKib(proc + "/smaps_rollup", "Private_Dirty:")},
                      {"fds", openFiles(proc)},
                      {"failed", failed},
                      {"seconds", seconds}}
                     .dump()
              << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    std::string driverPath, program, scratch;
    int sessions = 1000;
    int every = 100;
    // Arguments are read as name-value pairs: a last name with no value is ignored, unknown names
    // are skipped, and a non-numeric count makes stoi throw.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--driver") driverPath = argv[i + 1];
        else if (name == "--program") program = argv[i + 1];
        else if (name == "--sessions") sessions = std::stoi(argv[i + 1]);
        else if (name == "--every") every = std::stoi(argv[i + 1]);
        else if (name == "--scratch") scratch = argv[i + 1];
    }
    // `sessions` is not checked; at zero or below the loop never runs and only the first sample is
    // printed.
    if (driverPath.empty() || program.empty() || scratch.empty() || every <= 0) {
        std::cerr << "usage: driver_memory_bench --driver PATH --program PATH --sessions N --every K --scratch DIR\n";
        return 2;
    }
    std::filesystem::create_directories(scratch);
    // Port 0 is passed on to the driver, and its real port is read back through port().
    driver_test::DriverRun driver(driverPath, {"--port", "0", "--warm", "0", "--program", program}, scratch);
    if (driver.port() == 0) {
        std::cerr << "driver_memory_bench: softphone-driver did not start\n";
        return 1;
    }
    const json defaults{{"capabilities", {{"alwaysMatch", {{"browserName", "softphone"}}}}}};
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&start]() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int failed = 0;
    // The baseline sample, taken before any session, with 0 seconds elapsed.
    sample(driver.pid(), 0, failed, 0);
    for (int done = 1; done <= sessions; ++done) {
        const auto id = sessionId(test_support::httpRequest(driver.port(), "POST", "/session", defaults.dump()).body);
        if (id.empty()) {
            ++failed;
        } else {
            // The replies to the title and delete requests are not checked; only a failed start
            // counts in `failed`.
            test_support::httpRequest(driver.port(), "GET", "/session/" + id + "/title");
            test_support::httpRequest(driver.port(), "DELETE", "/session/" + id);
        }
        // The last session is always sampled. With 250 sessions and every 100, samples come at
        // 100, 200 and 250.
        if (done % every == 0 || done == sessions) sample(driver.pid(), done, failed, elapsed());
    }
    return 0;
}
