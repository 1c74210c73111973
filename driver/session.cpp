/*
 * Runs one session's life on the main loop: a private folder, a private WebKitWebDriver on a free
 * loopback port, a session created there, and polling until the web app reports ready, each step a
 * callback holding the shared Session. Failures go through end, which may send DELETE, ends the
 * processes, keeps or removes the folder and runs every waiter. Afterwards commands are relayed as
 * they came, and idleFor reports sessions left without commands.
 */
#include "driver/session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <variant>

#include "driver/main_loop.h"
#include "driver/process_supervision.h"
#include "driver/webdriver_error.h"

namespace driver {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A session's start, from its request to the web app loaded, is bounded by this.
constexpr auto startBound = std::chrono::seconds(30);
// Ports tried for the session's driver: another run may take the one chosen first.
constexpr int driverAttempts = 3;
// The driver and the web app are polled every 5 ms until the shared deadline.
constexpr auto driverPoll = std::chrono::milliseconds(5);
constexpr auto appPoll = std::chrono::milliseconds(5);
// How long the private driver has to end its session itself before its processes are ended.
constexpr auto deleteBound = std::chrono::seconds(5);

// The web app has loaded: its top document, and the page channel in it.
const char* const appReadyScript =
    "return document.readyState === 'complete' && typeof window.CallService === 'object';";

HttpReply notCreated(const std::string& message) {
    return {500, webDriverErrorBody("session not created", message)};
}

void removeFolder(const std::string& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

std::shared_ptr<Session> Session::start(const SessionSetting& setting, const json& request, Started started) {
    std::string folder = setting.folderBase + "/session-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so `folder` becomes the folder's actual path.
    if (mkdtemp(folder.data()) == nullptr) {
        started(notCreated("cannot make a session folder in " + setting.folderBase + ": " + std::strerror(errno)),
                nullptr);
        return nullptr;
    }
    mkdir((folder + "/data").c_str(), 0700);
    // The session's driver keeps what GLib caches (dconf's) in the session's
    // folder; the program keeps its own caches in its data folder.
    mkdir((folder + "/cache").c_str(), 0700);
    SessionContext context = setting.context;
    context.dataDir = folder + "/data";
    // A capability error ends the start before any process runs, so only the folder needs
    // removing.
    auto planned = planSession(request, context);
    if (auto* error = std::get_if<CapabilityError>(&planned)) {
        removeFolder(folder);
        started({static_cast<unsigned>(error->status), webDriverErrorBody(error->error, error->message)}, nullptr);
        return nullptr;
    }
    const SessionPlan plan = std::get<SessionPlan>(std::move(planned));

    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<Session> session(new Session(folder, setting.keepData));
    session->driverRequest_ = plan.driverRequest;
    // One deadline covers every driver attempt and the app's load, so retries never extend the 30
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + startBound;
    // Every failure ends what was started before it answers.
    auto fail = [session, started](HttpReply answer) {
        // end(true) sends DELETE only once an id is known, then stops the processes; the client is
        // answered only after the folder is handled.
        session->end(true, [started, answer]() { started(answer, nullptr); });
    };
    session->startDriver(setting.webKitDriver, driverAttempts, deadline, [session, plan, deadline, started, fail](bool ready) {
        if (!ready) {
            fail(notCreated("WebKitWebDriver did not start or answer (is webkit2gtk-driver installed?)"));
            return;
        }
        sendRequest(session->http_, "POST", session->url("/session"), plan.driverRequest.dump(),
                    [session, plan, deadline, started, fail](HttpReply reply) {
                        const json answer = json::parse(reply.body, nullptr, false);
                        const json* id = nullptr;
                        if (reply.status == 200 && answer.is_object() && answer.contains("value") &&
                            answer["value"].is_object() && answer["value"].contains("sessionId"))
                            id = &answer["value"]["sessionId"];
                        // A session ended meanwhile is failed too; its end call then only adds a
                        // waiter, so the client hears once the earlier end finishes.
                        if (session->ending_ || id == nullptr || !id->is_string()) {
                            // A driver that answered with an error status has its reply passed
                            // through; no answer (status 0) or a 200 without an id becomes a
                            // generic error.
                            fail(reply.status != 0 && reply.status != 200 && !session->ending_
                                     ? reply
                                     : notCreated("the session's WebKitWebDriver gave no session"));
                            return;
                        }
                        session->id_ = id->get<std::string>();
                        session->waitForApp(deadline, [session, answer, started, fail](bool loaded) {
                            if (!loaded) {
                                fail(notCreated("the web app did not load within " +
                                                std::to_string(startBound.count()) + " seconds"));
                                return;
                            }
                            // Idle time counts from here, not from the session's creation.
                            session->lastCommand_ = std::chrono::steady_clock::now();
                            session->answer_ = classicAnswer(answer);
                            started({200, session->answer_.dump()}, session);
                        });
                    });
    });
    return session;
}

void Session::startDriver(const std::string& webKitDriver, int attempts,
                          std::chrono::steady_clock::time_point deadline, std::function<void(bool)> ready) {
    port_ = freeLoopbackPort();
    processes_ = SessionProcesses::start(webKitDriver, port_, folder_);
    auto self = shared_from_this();
    waitForDriver(deadline, [self, webKitDriver, attempts, deadline, ready](bool up) {
        // Retry only when the driver is not up, the session is not ending and attempts remain;
        // with 3 attempts, a third failure reports false.
        if (up || self->ending_ || attempts <= 1) {
            ready(up);
            return;
        }
        // The failed attempt's processes are ended before the next attempt starts on a new port.
        self->processes_->end([self, webKitDriver, attempts, deadline, ready]() {
            self->startDriver(webKitDriver, attempts - 1, deadline, ready);
        });
    });
}

void Session::waitForDriver(std::chrono::steady_clock::time_point deadline, std::function<void(bool)> ready) {
    // Polling stops when the session ends, the driver exits or the deadline passes.
    if (ending_ || !processes_->running() || std::chrono::steady_clock::now() > deadline) {
        ready(false);
        return;
    }
    auto self = shared_from_this();
    sendRequest(http_, "GET", url("/status"), std::nullopt, [self, deadline, ready](HttpReply reply) {
        // Only its own driver: another run's may have taken the port first.
        if (reply.status == 200 && listensOn(self->processes_->pid(), self->port_)) {
            // A session ended while waiting reports false even though the driver is up.
            ready(!self->ending_);
            return;
        }
        runAfter(driverPoll, [self, deadline, ready]() { self->waitForDriver(deadline, ready); });
    });
}

void Session::waitForApp(std::chrono::steady_clock::time_point deadline, std::function<void(bool)> ready) {
    if (ending_ || !processes_->running() || std::chrono::steady_clock::now() > deadline) {
        ready(false);
        return;
    }
    auto self = shared_from_this();
    // The script's result is the app-ready check; execute/sync returns it under "value".
    const json script{{"script", appReadyScript}, {"args", json::array()}};
    sendRequest(http_, "POST", url("/session/" + id_ + "/execute/sync"), script.dump(),
                [self, deadline, ready](HttpReply reply) {
                    const json answer = json::parse(reply.body, nullptr, false);
                    // Only a boolean true counts; an error reply or false keeps polling.
                    if (reply.status == 200 && answer.is_object() && answer.value("value", json()) == true) {
                        ready(!self->ending_);
                        return;
                    }
                    runAfter(appPoll, [self, deadline, ready]() { self->waitForApp(deadline, ready); });
                });
}

void Session::relay(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                    HttpDone done) {
    // Commands in flight keep idleFor false, however long one takes.
    ++commandsUnderWay_;
    auto self = shared_from_this();
    sendRequest(http_, method, url(path), body, [self, done](HttpReply reply) {
        --self->commandsUnderWay_;
        self->lastCommand_ = std::chrono::steady_clock::now();
        // Status 0 means no reply reached this side; the client still gets a WebDriver error body.
        if (reply.status == 0)
            reply = {500, webDriverErrorBody("unknown error", "the session's WebKitWebDriver did not answer")};
        done(std::move(reply));
    });
}

bool Session::idleFor(std::chrono::seconds limit) const {
    return !ending_ && commandsUnderWay_ == 0 && std::chrono::steady_clock::now() - lastCommand_ > limit;
}

void Session::end(bool deleteFirst, std::function<void()> done) {
    // Each caller's callback is kept even when the session is already ending, so every end call is
    // answered once finish runs.
    waiters_.push_back(std::move(done));
    if (ending_) return;
    ending_ = true;
    auto self = shared_from_this();
    // Both the DELETE reply and the 5-second timer call stop; the shared flag lets only the first
    // one end the processes.
    auto stopped = std::make_shared<bool>(false);
    auto stop = [self, stopped]() {
        if (*stopped) return;
        *stopped = true;
        self->processes_->end([self]() { self->finish(); });
    };
    // Without an id or a running driver there is nothing to DELETE.
    if (!deleteFirst || id_.empty() || !processes_->running()) {
        stop();
        return;
    }
    sendRequest(http_, "DELETE", url("/session/" + id_), std::nullopt, [stop](HttpReply) { stop(); });
    runAfter(deleteBound, stop);
}

void Session::finish() {
    // With keepData set and an id known, the folder is moved to keepData/<id>; rename errors are
    // ignored, so on failure the folder stays where it is.
    if (keepData_ && !id_.empty()) {
        std::error_code ignored;
        fs::rename(folder_, fs::path(*keepData_) / id_, ignored);
    } else {
        removeFolder(folder_);
    }
    auto waiters = std::move(waiters_);
    for (auto& waiter : waiters) waiter();
}

}  // namespace driver
