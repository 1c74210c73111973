#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <deque>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "driver/session.h"
#include "driver/session_table.h"

namespace driver {

// The WebDriver endpoint: admits local clients only, starts and ends
// sessions, and relays every other command to its session's driver.
// Main loop only.
class DriverServer {
public:
    // `warm` sessions of the default options are kept started ahead, beside
    // the `maxSessions` that clients hold.
    DriverServer(SessionSetting setting, std::size_t maxSessions, std::size_t warm,
                 std::chrono::seconds sessionTimeout);
    ~DriverServer();
    DriverServer(const DriverServer&) = delete;
    DriverServer& operator=(const DriverServer&) = delete;

    // Listens on 127.0.0.1 (and [::1] where there is one) at `port`, 0 for a
    // free one. The port, or 0 with `problem` set.
    int listen(int port, std::string& problem);
    // Starts the warm sessions that are missing.
    void fillWarm();
    // Ends every session and what it started; `done` runs once all are gone.
    void shutDown(std::function<void()> done);
    // Ends the sessions idle for longer than the session timeout.
    void endIdleSessions();

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
    void handle(SoupServerMessage* message, const std::string& path);
    void startSession(SoupServerMessage* message);
    void endSession(SoupServerMessage* message, const std::string& id);
    // Session::start, with the session known as starting until it answers.
    void startTracked(const nlohmann::json& request, Session::Started started);
    // A warm session that serves `request`, taken out of the warm ones; the
    // timeouts it still has to be given in `timeouts`.
    std::shared_ptr<Session> takeWarm(const nlohmann::json& request, nlohmann::json& timeouts);
    void handOut(std::shared_ptr<Session> session, const nlohmann::json& timeouts, std::function<void(HttpReply)> answer);

    SessionSetting setting_;
    std::chrono::seconds sessionTimeout_;
    SoupServer* server_;
    int port_ = 0;
    bool shuttingDown_ = false;
    SessionTable<std::shared_ptr<Session>> sessions_;
    // Sessions being started, which the table knows only by their slot.
    std::set<std::shared_ptr<Session>> starting_;
    std::size_t warmWanted_;
    std::size_t warmStarting_ = 0;
    std::deque<std::shared_ptr<Session>> warm_;
};

}  // namespace driver
