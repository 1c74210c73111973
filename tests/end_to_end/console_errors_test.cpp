// Every console message the phone's Web Inspector would show, end to end:
// uncaught exceptions with their place, unhandled rejections, the console of
// the bundle's dedicated and module workers, and WebKit's own messages for a
// CORS failure and a content security policy, each on standard output with its level, in
// systemCallScreen.console() and on the timeline, once. And the terminal
// keeps to the program's own lines: the chatter of the X server and of
// WebKit's helpers goes to the run's logs, or, with --verbose, to standard error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/json.h"
#include "tests/end_to_end/program_run.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::describe;
using test_support::ProgramRun;

const std::filesystem::path pages = SOFTPHONE_TEST_PAGES;

// An HTTP server on 127.0.0.1 that answers every request with a JSON body
// and no CORS headers, so that a page of another origin may not read it.
class LoopbackServer {
public:
    LoopbackServer() {
        listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listening, 8) != 0 ||
            getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        port = ntohs(address.sin_port);
        serving = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stopping = true;
        shutdown(listening, SHUT_RDWR);
        if (serving.joinable()) serving.join();
        close(listening);
    }

    int port = 0;

private:
    void serve() {
        while (!stopping) {
            pollfd waiting{listening, POLLIN, 0};
            if (poll(&waiting, 1, 100) <= 0) continue;
            const int connection = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            // The request's head is all there is to read: a GET, or the preflight of one.
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{connection, POLLIN, 0};
                if (poll(&readable, 1, 2000) <= 0) break;
                const ssize_t got = read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
            if (write(connection, answer.data(), answer.size()) < 0) {
                // The page went away: nothing to answer.
            }
            close(connection);
        }
    }

    int listening = -1;
    std::atomic<bool> stopping{false};
    std::thread serving;
};

struct ExpectedLine {
    const char* what;
    const char* level;
    std::string line;
};

class ConsoleErrors : public ::testing::Test {
protected:
    // Runs console_errors.html, which waits until each of `expected` is in
    // console() and on the timeline and then says how many it saw.
    ProgramRun run(const std::vector<ExpectedLine>& expected, const std::vector<std::string>& options = {}) {
        const auto web = bundle.path() / "web";
        std::filesystem::create_directories(web);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(pages / "console_errors.html", web / "index.html", overwrite);
        for (const char* file : {"console_throws.js", "console_worker.js", "console_module_worker.js",
                                 "console_module.js", "console_csp_frame.html"}) {
            std::filesystem::copy_file(pages / file, web / file, overwrite);
        }
        platform::JsonValue lines = platform::JsonValue::array();
        for (const auto& e : expected) lines.push_back({{"level", e.level}, {"line", e.line}});
        test_support::writeFile(web / "console_expected.js",
                                "window.expectedLines = " + lines.dump() + ";\nwindow.corsAddress = 'http://127.0.0.1:" +
                                    std::to_string(server.port) + "/cors.json';\n");
        // The page may reach the loopback server, which then refuses it by CORS.
        std::vector<std::string> arguments = {"--headless", "--automation", "--web-dir", web.string(), "--data-dir",
                                              data().string(), "--allow-origin",
                                              "http://127.0.0.1:" + std::to_string(server.port)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto result = test_support::runProgram(
            {SOFTPHONE_PROGRAM, arguments, std::chrono::seconds(60), std::nullopt, std::nullopt});
        EXPECT_FALSE(result.timedOut) << describe(result);
        EXPECT_EQ(result.exitStatus, 0) << describe(result);
        return result;
    }

    std::filesystem::path data() const { return bundle.path() / "data"; }

    test_support::TemporaryDirectory bundle;
    LoopbackServer server;
};

long countRaw(const ProgramRun& run, const std::string& line) {
    return std::count(run.rawOutput.begin(), run.rawOutput.end(), line);
}

TEST_F(ConsoleErrors, EachKindReachesStandardOutputTheConsoleStoreAndTheTimelineOnce) {
    const std::vector<ExpectedLine> expected = {
        {"an uncaught exception, with its place", "error",
         "TypeError: null is not an object (evaluating 'null.missing') (app://bundle/console_throws.js:4:7)"},
        {"an unhandled rejection", "error", "Unhandled Promise Rejection: Error: rejected on purpose"},
        {"a dedicated worker's log", "log", "dedicated worker log"},
        {"a dedicated worker's warning", "warn", "dedicated worker warn"},
        {"a dedicated worker's error", "error", "dedicated worker error"},
        {"a module worker's log", "log", "module worker log"},
        {"a module worker's warning", "warn", "module worker warn"},
        {"a module worker's error", "error", "module worker error"},
        {"WebKit's own message for a CORS failure", "error",
         "Origin app://bundle is not allowed by Access-Control-Allow-Origin. Status code: 200"},
        {"WebKit's own message for a frame's content security policy", "error",
         "Refused to execute a script because its hash, its nonce, or 'unsafe-inline' does not appear in the "
         "script-src directive of the Content Security Policy. (app://bundle/console_csp_frame.html:5:1)"},
        {"the top document's own console, as before", "info", "top document info {\"a\":1}"},
    };
    const auto result = run(expected);
    for (const auto& e : expected) {
        EXPECT_EQ(countRaw(result, "[page console." + std::string(e.level) + "] " + e.line), 1)
            << e.what << "\n" << describe(result);
    }
    const std::string all = std::to_string(expected.size());
    EXPECT_TRUE(test_support::hasLine(result, "SEEN console() " + all + " timeline() " + all + " of " + all))
        << describe(result);
    EXPECT_FALSE(test_support::hasLine(result, "CORS passed")) << describe(result);
    EXPECT_FALSE(test_support::hasLine(result, "the refused script ran")) << describe(result);
}

// What a run writes to standard error, line by line, other than the
// program's own lines ("softphone: ...", its log without a journal).
std::vector<std::string> chatterOf(const std::string& errors) {
    std::vector<std::string> chatter;
    std::istringstream stream(errors);
    for (std::string line; std::getline(stream, line);) {
        if (line.empty() || line.starts_with("softphone: ")) continue;
        if (line.starts_with("debug [") || line.starts_with("info [") || line.starts_with("notice [") ||
            line.starts_with("error [") || line.starts_with("fault [")) {
            continue;
        }
        chatter.push_back(line);
    }
    return chatter;
}

TEST_F(ConsoleErrors, TheChatterGoesToTheRunsLogsUnlessVerbose) {
    const std::vector<ExpectedLine> expected = {{"a dedicated worker's log", "log", "dedicated worker log"}};
    const auto logs = data() / "logs";
    {
        const auto quiet = run(expected);
        EXPECT_EQ(chatterOf(quiet.errors), std::vector<std::string>{}) << describe(quiet);
        std::vector<std::filesystem::path> runs;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) runs.push_back(entry.path());
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NE(quiet.errors.find("softphone: the X server's, WebKit's and GStreamer's diagnostics go to " +
                                    runs[0].string() + " (--verbose shows them here)\n"),
                  std::string::npos)
            << describe(quiet);
        EXPECT_TRUE(std::filesystem::exists(runs[0] / "display.log"));
        // WebKit's helpers always have something to say on a machine like this one.
        const std::string output = test_support::readFile(runs[0] / "output.log");
        EXPECT_FALSE(output.empty());
        EXPECT_EQ(output.find("CONSOLE"), std::string::npos) << output;
    }
    std::filesystem::remove_all(logs);
    const auto verbose = run(expected, {"--verbose"});
    EXPECT_FALSE(chatterOf(verbose.errors).empty()) << describe(verbose);
    EXPECT_EQ(verbose.errors.find("diagnostics go to"), std::string::npos) << describe(verbose);
    EXPECT_FALSE(std::filesystem::exists(logs));
    // The page's console is the same either way.
    EXPECT_EQ(countRaw(verbose, "[page console.log] dedicated worker log"), 1) << describe(verbose);
}

}  // namespace
