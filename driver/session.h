#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "driver/capabilities.h"
#include "driver/http_client.h"
#include "driver/session_processes.h"

namespace driver {

// Where a session's folder goes and what starts in it.
struct SessionSetting {
    std::string webKitDriver;            // WebKitWebDriver's path
    std::string folderBase;              // where the session's folder is made
    std::optional<std::string> keepData; // kept there under the session's id at its end
    SessionContext context;              // dataDir is filled in per session
};

// One session: its folder, its private driver and the program behind it.
// Main loop only.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The client's answer: HTTP status and body. On success `session` is the
    // running session, whose id is the private driver's own.
    using Started = std::function<void(HttpReply answer, std::shared_ptr<Session> session)>;

    // Starts a session and answers once the web app has loaded in it, or
    // with why it could not start. The session being started, or nothing
    // when it has answered already.
    static std::shared_ptr<Session> start(const SessionSetting& setting, const nlohmann::json& request,
                      Started started);

    ~Session() { g_object_unref(http_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& id() const { return id_; }
    const std::string& folder() const { return folder_; }
    // What it was started with, and the answer it was started with.
    const nlohmann::json& driverRequest() const { return driverRequest_; }
    const nlohmann::json& answer() const { return answer_; }
    bool running() const { return !ending_ && processes_ && processes_->running(); }
    // A warm session handed to its client: idle from now on only.
    void handedOut() { lastCommand_ = std::chrono::steady_clock::now(); }
    // A command passed on to the private driver as it came; the answer as it went.
    void relay(const std::string& method, const std::string& path, const std::optional<std::string>& body,
               HttpDone done);
    // Ends everything the session started and removes (or keeps) its folder;
    // `deleteFirst` lets the private driver end its session itself first.
    void end(bool deleteFirst, std::function<void()> done);

    bool idleFor(std::chrono::seconds limit) const;

private:
    // Its own HTTP session to its own driver: what libsoup keeps for a host
    // goes with the session.
    Session(std::string folder, std::optional<std::string> keepData)
        : http_(newLoopbackSession()), folder_(std::move(folder)), keepData_(std::move(keepData)) {}
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Its WebKitWebDriver on a free port, tried again on another port when
    // the one chosen was taken before the driver could listen on it.
    void startDriver(const std::string& webKitDriver, int attempts, std::chrono::steady_clock::time_point deadline,
                     std::function<void(bool)> ready);
    void waitForDriver(std::chrono::steady_clock::time_point deadline, std::function<void(bool)> ready);
    void waitForApp(std::chrono::steady_clock::time_point deadline, std::function<void(bool)> ready);
    void finish();

    SoupSession* http_;
    std::string folder_;
    std::optional<std::string> keepData_;
    int port_ = 0;
    std::string id_;
    nlohmann::json driverRequest_;
    nlohmann::json answer_;
    std::shared_ptr<SessionProcesses> processes_;
    bool ending_ = false;
    std::vector<std::function<void()>> waiters_;
    int commandsUnderWay_ = 0;
    std::chrono::steady_clock::time_point lastCommand_ = std::chrono::steady_clock::now();
};

}  // namespace driver
