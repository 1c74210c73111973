// The network a page may reach: nothing but the bundle, data: and blob:
// unless --allow-origin names an origin. A page tries every kind of request
// against loopback servers (an HTTP one, a WebSocket one, and one that an
// allowed origin redirects to); without the option they receive nothing and
// each refusal has its line, with it they receive every kind but the redirect
// and documents, which stay the bundle's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/security/recording_server.h"
#include "tests/support/temporary_directory.h"

namespace {

using test_support::describe;
using test_support::ProgramRun;
using test_support::RecordingServer;

const std::filesystem::path pages = SOFTPHONE_TEST_PAGES;

// Each request the page makes: the path it asks the HTTP server for (the
// WebSocket server for "websocket"); whether WebKit says in the page's
// console when it refuses it (it says nothing for a worker's requests); and
// whether an allowed origin gets it: a frame's document and a form's POST
// into a frame are documents, which stay the bundle's whatever the origin
// (the navigation guard's rule, with its own line). The page's
// <link rel=prefetch> is not among them: WebKitGTK 2.50 fetches none,
// allowed or not, so it counts only towards the servers' silence.
struct Request {
    const char* kind;
    const char* path;
    bool refusalSaid;
    bool reachesAnAllowedOrigin;
};
const std::vector<Request> requests = {
    {"fetch", "GET /fetch", true, true},
    {"fetch with a body", "POST /fetch-post", true, true},
    {"XMLHttpRequest", "GET /xhr", true, true},
    {"navigator.sendBeacon", "POST /beacon", true, true},
    {"EventSource", "GET /eventsource", true, true},
    {"WebSocket", "GET /websocket", true, true},
    {"image", "GET /image", true, true},
    {"script", "GET /script", true, true},
    {"style sheet", "GET /style", true, true},
    {"<link rel=preload>", "GET /preload", true, true},
    {"font", "GET /font", true, true},
    {"audio", "GET /audio", true, true},
    {"video", "GET /video", true, true},
    {"frame", "GET /frame", true, false},
    {"an inline frame's image", "GET /srcdoc-image", true, true},
    {"a style's background image", "GET /background", true, true},
    {"<a ping>", "POST /ping", true, true},
    {"a form's POST into a frame", "POST /form", true, false},
    {"a worker's importScripts", "GET /worker-import", false, true},
    {"a worker's fetch", "GET /worker-fetch", false, true},
    {"a module worker's import", "GET /module-import", false, true},
    {"a module worker's fetch", "GET /module-worker-fetch", false, true},
    {"a blob: worker's fetch", "GET /blob-worker-fetch", false, true},
    {"fetch redirected", "GET /redirect/redirected-fetch", true, true},
    {"image redirected", "GET /redirect/redirected-image", true, true},
};

bool isWebSocket(const Request& request) { return std::string(request.path) == "GET /websocket"; }

std::string originOf(const RecordingServer& server, const Request& request) {
    return server.origin(isWebSocket(request) ? "ws" : "http");
}

std::string address(const RecordingServer& server, const Request& request) {
    const std::string line = request.path;
    return originOf(server, request) + line.substr(line.find(' ') + 1);
}

std::string refusal(const std::string& url, const std::string& origin) {
    return "⚡️  Not loading " + url + ": " + origin + " is not an allowed origin (--allow-origin)";
}

long countStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

class PageNetwork : public ::testing::Test {
protected:
    ProgramRun run(const std::vector<std::string>& options) {
        const auto web = folder.path() / "web";
        std::filesystem::create_directories(web);
        std::filesystem::copy_file(pages / "network_allow_list.html", web / "index.html");
        std::filesystem::copy_file(pages / "network_worker.js", web / "network_worker.js");
        test_support::writeFile(web / "network_targets.js", "window.networkTargets = { http: '" + http.origin() +
                                                                "', webSocket: '" + webSocket.origin("ws") + "' };\n");
        std::vector<std::string> arguments = {"--headless", "--automation", "--web-dir", web.string(), "--data-dir",
                                              (folder.path() / "data").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto result = test_support::runProgram(
            {SOFTPHONE_PROGRAM, arguments, std::chrono::seconds(60), std::nullopt, std::nullopt});
        EXPECT_FALSE(result.timedOut) << describe(result);
        EXPECT_EQ(result.exitStatus, 0) << describe(result);
        // Every attempt settled before the page ended the program.
        EXPECT_TRUE(test_support::hasLine(result, "TRIED ALL")) << describe(result);
        return result;
    }

    test_support::TemporaryDirectory folder;
    RecordingServer elsewhere;
    RecordingServer http{elsewhere.origin()};
    RecordingServer webSocket;
};

TEST_F(PageNetwork, WithoutAllowOriginNoRequestOfAnyKindLeavesAndEachRefusalIsSaid) {
    const auto result = run({});
    EXPECT_EQ(http.requests(), std::vector<std::string>{}) << describe(result);
    EXPECT_EQ(webSocket.requests(), std::vector<std::string>{}) << describe(result);
    EXPECT_EQ(elsewhere.requests(), std::vector<std::string>{}) << describe(result);
    long said = 0;
    for (const auto& request : requests) {
        if (!request.refusalSaid) continue;
        ++said;
        const auto& server = isWebSocket(request) ? webSocket : http;
        const std::string url = address(server, request);
        EXPECT_EQ(test_support::countLines(result, refusal(url, originOf(server, request))), 1)
            << request.kind << "\n" << describe(result);
        // WebKit's own error in the page's console, with the address.
        EXPECT_EQ(std::count_if(result.rawOutput.begin(), result.rawOutput.end(),
                                [&](const std::string& line) {
                                    return line.starts_with("[page console.error] Refused to ") &&
                                           line.find(" " + url + " because ") != std::string::npos;
                                }),
                  1)
            << request.kind << "\n" << describe(result);
    }
    EXPECT_EQ(countStartingWith(result.output, "⚡️  Not loading "), said) << describe(result);
}

TEST_F(PageNetwork, AnAllowedOriginGetsEveryKindOfRequestButARedirectElsewhereIsRefused) {
    const auto result = run({"--allow-origin", http.origin(), "--allow-origin=" + webSocket.origin("ws")});
    const auto reachedHttp = http.requests();
    for (const auto& request : requests) {
        const auto reached = isWebSocket(request) ? webSocket.requests() : reachedHttp;
        EXPECT_EQ(std::find(reached.begin(), reached.end(), request.path) != reached.end(),
                  request.reachesAnAllowedOrigin)
            << request.kind << "\n" << describe(result);
        if (!request.reachesAnAllowedOrigin) {
            EXPECT_TRUE(test_support::hasLine(
                result, "⚡️  Not opening " + address(http, request) + ": it is outside the application bundle"))
                << request.kind << "\n" << describe(result);
        }
    }
    EXPECT_EQ(elsewhere.requests(), std::vector<std::string>{}) << describe(result);
    const std::vector<std::string> refused = {
        refusal(elsewhere.origin() + "/redirected-fetch", elsewhere.origin()),
        refusal(elsewhere.origin() + "/redirected-image", elsewhere.origin()),
    };
    for (const auto& line : refused) EXPECT_EQ(test_support::countLines(result, line), 1) << describe(result);
    EXPECT_EQ(countStartingWith(result.output, "⚡️  Not loading "), 2) << describe(result);
}

}  // namespace
