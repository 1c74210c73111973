/*
 * A WebDriver endpoint on libsoup: every request first passes the loopback admission check, then
 * is routed by path and method. GET /status reports the session table, POST /session starts or
 * hands out a session, and DELETE /session/<id> ends one; any other command under /session/<id>/
 * is relayed to that session, and the paused message is answered when the reply comes. A slot is
 * reserved in the table before a session starts and given back on each failure, so starting
 * sessions count against the limit; starting_ holds them meanwhile so that shutDown can end them
 * too. Warm sessions, started with default capabilities, wait in warm_ until a request they can
 * serve takes one. Every start path checks shuttingDown_, so nothing new joins once shutDown has
 * begun.
 */
#include "driver/driver_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "driver/listener_sockets.h"
#include "driver/main_loop.h"
#include "driver/request_admission.h"
#include "driver/webdriver_error.h"

namespace driver {
namespace {

using nlohmann::json;

// Absent headers come back empty rather than as an empty string, so the admission check can tell a
// missing Origin from a blank one.
std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
    const char* value = soup_message_headers_get_one(headers, name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The body is copied into libsoup (SOUP_MEMORY_COPY), so `body` may be a temporary; every answer
// also asks for its connection to be closed.
void respond(SoupServerMessage* message, unsigned status, const std::string& body) {
    soup_server_message_set_status(message, status, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control", "no-cache");
    closeWithAnswer(message);
    soup_server_message_set_response(message, "application/json; charset=utf-8", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
}

// An answer that comes later: the message is held until then.
std::function<void(HttpReply)> answerLater(SoupServerMessage* message) {
    // The reference and the pause keep the message alive and unanswered after the handler returns;
    // the returned function answers, unpauses and drops that reference, so the message is held
    // until it runs.
    g_object_ref(message);
    soup_server_message_pause(message);
    return [message](HttpReply reply) {
        respond(message, reply.status, reply.body);
        soup_server_message_unpause(message);
        g_object_unref(message);
    };
}

// std::endl flushes each line, so the lines show at once even when standard output is a pipe.
void line(const std::string& text) { std::cout << "softphone-driver: " << text << std::endl; }

// Whether the client closed its connection while it waited: a paused
// message's socket is not read, so the end shows only when looked at.
bool clientGone(SoupServerMessage* message) {
    // A message without a socket counts as gone.
    GSocket* socket = soup_server_message_get_socket(message);
    if (socket == nullptr) return true;
    char next = 0;
    const ssize_t peeked = recv(g_socket_get_fd(socket), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    // A peek of 0 bytes is an orderly close, and an error other than would-block or interrupted is
    // a broken connection; would-block means the client is still there with nothing sent, and
    // waiting bytes also count as present.
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

}  // namespace

DriverServer::DriverServer(SessionSetting setting, std::size_t maxSessions, std::size_t warm,
                           std::chrono::seconds sessionTimeout)
    : setting_(std::move(setting)),
      sessionTimeout_(sessionTimeout),
      server_(soup_server_new("server-header", "softphone-driver", nullptr)),
      sessions_(maxSessions),
      warmWanted_(warm) {
    // One handler for every path, with this object as its data; the destructor disconnects the
    // server before it goes.
    soup_server_add_handler(server_, nullptr, &DriverServer::handle, this, nullptr);
}

DriverServer::~DriverServer() {
    // Disconnecting closes the listeners and connections before the last reference is dropped, so
    // no request reaches the handler after this object is gone.
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

int DriverServer::listen(int port, std::string& problem) {
    GError* error = nullptr;
    GInetAddress* loopback4 = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address4 = g_inet_socket_address_new(loopback4, static_cast<guint16>(port));
    // IPv4 is the listener that must work: its failure returns 0 with the GError's text in
    // `problem`.
    const bool listening = soup_server_listen(server_, address4, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(address4);
    g_object_unref(loopback4);
    if (!listening) {
        problem = error->message;
        g_error_free(error);
        return 0;
    }
    GSList* uris = soup_server_get_uris(server_);
    // With port 0 the real port is known only from the listening URI: a request for 0 that is
    // given 41234 yields port_ 41234, which [::1] then uses as well.
    port_ = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // [::1] at the same port, where the machine has IPv6 loopback.
    GInetAddress* loopback6 = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV6);
    GSocketAddress* address6 = g_inet_socket_address_new(loopback6, static_cast<guint16>(port_));
    // No GError is asked for: a machine without IPv6 loopback still serves on IPv4.
    soup_server_listen(server_, address6, static_cast<SoupServerListenOptions>(0), nullptr);
    g_object_unref(address6);
    g_object_unref(loopback6);
    // Run once both listeners exist; an unclear result only warns, and the server keeps serving.
    if (releaseSocketsTheListenerKeeps(server_, port_) == ListenerSockets::Unknown)
        std::cerr << "softphone-driver: could not tell whether libsoup keeps the sockets it accepts; "
                     "each connection may leave a little memory behind\n";
    return port_;
}

void DriverServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    // libsoup's C callback, sent on to the member function through the user data.
    static_cast<DriverServer*>(self)->handle(message, path);
}

void DriverServer::handle(SoupServerMessage* message, const std::string& path) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    if (const auto refusal = admissionRefusal(header(headers, "Origin"), header(headers, "Host"), port_)) {
        line("refused " + *refusal);
        // A refused request is logged and answered before any routing, so it can neither start nor
        // reach a session.
        respond(message, 403,
                webDriverErrorBody("unknown error", "softphone-driver takes requests from clients of this machine "
                                                    "only, by a loopback name; refused " + *refusal));
        return;
    }
    const std::string method = soup_server_message_get_method(message);
    if (path == "/status" && method == "GET") {
        // Example: limit 4 with 1 in use and not ending gives ready true and "1 of 4 sessions in
        // use, ready for another".
        const bool ready = sessions_.slotFree() && !shuttingDown_;
        const std::string message_text =
            std::to_string(sessions_.used()) + " of " + std::to_string(sessions_.limit()) + " sessions in use" +
            (ready ? ", ready for another" : "");
        respond(message, 200,
                json{{"value",
                      {{"ready", ready},
                       {"message", message_text},
                       {"sessions", sessions_.used()},
                       {"maxSessions", sessions_.limit()},
                       {"warm", warm_.size()}}}}
                    .dump());
        return;
    }
    if (path == "/session" && method == "POST") {
        startSession(message);
        return;
    }
    const std::string prefix = "/session/";
    // rfind at position 0 tests whether the path starts with the prefix.
    if (path.rfind(prefix, 0) != 0) {
        respond(message, 404, webDriverErrorBody("unknown command", "softphone-driver has no command " + method + " " + path));
        return;
    }
    const auto slash = path.find('/', prefix.size());
    // The id runs from after "/session/" to the next slash: "/session/abc/url" has its slash at
    // 12, so the id is the 3 characters "abc"; "/session/abc" has none and gives "abc" as well.
    const std::string id = path.substr(prefix.size(), slash == std::string::npos ? std::string::npos : slash - prefix.size());
    auto* session = sessions_.find(id);
    if (session == nullptr) {
        respond(message, 404, webDriverErrorBody("invalid session id", "no session '" + id + "' in softphone-driver"));
        return;
    }
    // Only DELETE on the session itself ("/session/abc" or "/session/abc/") ends it; DELETE on a
    // deeper path is relayed like any command.
    if (method == "DELETE" && (slash == std::string::npos || slash + 1 == path.size())) {
        endSession(message, id);
        return;
    }
    std::optional<std::string> body;
    // Only methods other than GET and DELETE pass a body on; a request without one is sent on with
    // an empty string.
    if (method != "GET" && method != "DELETE") {
        GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        body = std::string(data != nullptr ? data : "", size);
        g_bytes_unref(bytes);
    }
    (*session)->relay(method, path, body, answerLater(message));
}

void DriverServer::startSession(SoupServerMessage* message) {
    // A start is refused during shutdown before a slot is taken, so there is nothing to give back.
    if (shuttingDown_) {
        respond(message, 500, webDriverErrorBody("session not created", "softphone-driver is ending"));
        return;
    }
    if (!sessions_.reserve()) {
        const auto limit = std::to_string(sessions_.limit());
        respond(message, 500,
                webDriverErrorBody("session not created", "softphone-driver runs at most " + limit +
                                                              " sessions at once (--max-sessions " + limit +
                                                              "), and all are in use"));
        return;
    }
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Parsed without exceptions: text that is not JSON comes back discarded, and then the slot
    // reserved above is given back.
    const json request = json::parse(data != nullptr ? data : "", data != nullptr ? data + size : nullptr, nullptr, false);
    g_bytes_unref(bytes);
    if (request.is_discarded() || !request.is_object()) {
        sessions_.cancel();
        respond(message, 400, webDriverErrorBody("invalid argument", "POST /session takes a JSON object"));
        return;
    }
    // From here the message is paused; each path below answers it through `answer`.
    auto answer = answerLater(message);
    json timeouts;
    // A warm session is tried first; when one is handed out, fillWarm starts another to take its
    // place.
    if (auto warm = takeWarm(request, timeouts)) {
        handOut(std::move(warm), timeouts, answer);
        fillWarm();
        return;
    }
    // Held with the answer, for the look at its client when the session has started.
    g_object_ref(message);
    startTracked(request, [this, message, answer](HttpReply reply, std::shared_ptr<Session> session) {
        // Drops the reference taken before the start on every return of this callback.
        std::unique_ptr<SoupServerMessage, decltype(&g_object_unref)> held(message, g_object_unref);
        if (!session) {
            sessions_.cancel();
            answer(std::move(reply));
            return;
        }
        // A session that started after shutdown, for a client that left, or that the table does
        // not take is ended at once and its slot given back, and the 500 goes to whoever is still
        // there.
        if (shuttingDown_ || clientGone(message) || !sessions_.add(session->id(), session)) {
            if (!shuttingDown_) line("session " + session->id() + " ended: its client left before it started");
            sessions_.cancel();
            session->end(false, [answer]() {
                answer({500, webDriverErrorBody("session not created", "softphone-driver is ending")});
            });
            return;
        }
        answer(std::move(reply));
    });
}

void DriverServer::startTracked(const json& request, Session::Started started) {
    // Session::start's result is known only once it returns, so the callback reads it through this
    // shared holder, and leaves starting_ when it answers.
    auto tracked = std::make_shared<std::shared_ptr<Session>>();
    *tracked = Session::start(setting_, request,
                              [this, tracked, started](HttpReply reply, std::shared_ptr<Session> session) {
                                  if (*tracked) starting_.erase(*tracked);
                                  started(std::move(reply), std::move(session));
                              });
    if (*tracked) starting_.insert(*tracked);
}

void DriverServer::fillWarm() {
    // Sessions already starting count too, so repeated calls start no extra ones: wanted 2 with 1
    // warm and 0 starting starts exactly one.
    while (!shuttingDown_ && warm_.size() + warmStarting_ < warmWanted_) {
        ++warmStarting_;
        const json defaults{{"capabilities", {{"alwaysMatch", {{"browserName", "softphone"}}}}}};
        startTracked(defaults, [this](HttpReply reply, std::shared_ptr<Session> session) {
            // Counted down before any early return, so a later fillWarm sees the true number in
            // flight.
            --warmStarting_;
            if (!session) {
                if (shuttingDown_) return;
                // Tried again later, not at once: what failed may fail again.
                line("a warm session did not start: " + reply.body);
                runAfter(std::chrono::seconds(5), [this]() { fillWarm(); });
                return;
            }
            if (shuttingDown_) {
                // A warm session that finishes starting after shutdown has begun is ended here.
                session->end(false, []() {});
                return;
            }
            warm_.push_back(std::move(session));
            line("warm session ready (" + std::to_string(warm_.size()) + " of " + std::to_string(warmWanted_) + ")");
        });
    }
}

std::shared_ptr<Session> DriverServer::takeWarm(const json& request, json& timeouts) {
    // Candidates are looked at in order and the first that serves the request is taken.
    for (auto candidate = warm_.begin(); candidate != warm_.end();) {
        auto session = *candidate;
        if (!session->running()) {
            // A warm session whose program no longer runs is dropped and ended, and the walk goes
            // on.
            candidate = warm_.erase(candidate);
            session->end(false, []() {});
            continue;
        }
        SessionContext context = setting_.context;
        // The plan is made per candidate, with the data folder that candidate already has.
        context.dataDir = session->folder() + "/data";
        const auto planned = planSession(request, context);
        const auto* plan = std::get_if<SessionPlan>(&planned);
        if (plan == nullptr) return nullptr;  // refused, as a cold start says
        // On a match, servedByWarm leaves in `timeouts` what the session still has to be given.
        if (servedByWarm(plan->driverRequest, session->driverRequest(), timeouts)) {
            warm_.erase(candidate);
            return session;
        }
        ++candidate;
    }
    return nullptr;
}

void DriverServer::handOut(std::shared_ptr<Session> session, const json& timeouts,
                           std::function<void(HttpReply)> answer) {
    // The slot was reserved by startSession, so this fills it.
    sessions_.add(session->id(), session);
    session->handedOut();
    json answered = session->answer();
    if (timeouts.is_null()) {
        answer({200, answered.dump()});
        return;
    }
    // Timeouts the warm session lacks are set on it first; a refusal goes to the client as it
    // came, and on success they are merged into the capabilities answered at the warm start.
    session->relay("POST", "/session/" + session->id() + "/timeouts", timeouts.dump(),
                   [answered, timeouts, answer](HttpReply reply) mutable {
                       if (reply.status != 200) {
                           answer(std::move(reply));
                           return;
                       }
                       answered["value"]["capabilities"]["timeouts"].update(timeouts);
                       answer({200, answered.dump()});
                   });
}

void DriverServer::endSession(SoupServerMessage* message, const std::string& id) {
    std::shared_ptr<Session> session;
    // handle found this id before calling here, so the table gives a session back.
    sessions_.remove(id, session);
    auto answer = answerLater(message);
    // Ended with `true`, and the client gets its answer, {"value":null}, only after the session
    // has ended.
    session->end(true, [answer]() { answer({200, json{{"value", nullptr}}.dump()}); });
}

void DriverServer::endIdleSessions() {
    for (const auto& id : sessions_.ids()) {
        // Each id is looked up as the walk reaches it, and sessions that have been idle no longer
        // than the timeout are skipped.
        if (!(*sessions_.find(id))->idleFor(sessionTimeout_)) continue;
        std::shared_ptr<Session> session;
        sessions_.remove(id, session);
        // Said once it has ended, with everything it started.
        session->end(true, [id, seconds = sessionTimeout_.count()]() {
            line("session " + id + " ended after " + std::to_string(seconds) + " seconds without a command");
        });
    }
}

void DriverServer::shutDown(std::function<void()> done) {
    shuttingDown_ = true;
    // Sessions still starting, warm ones and those in the table are all ended; table sessions are
    // removed first so that no request can reach them.
    std::vector<std::shared_ptr<Session>> all(starting_.begin(), starting_.end());
    all.insert(all.end(), warm_.begin(), warm_.end());
    warm_.clear();
    for (const auto& id : sessions_.ids()) {
        std::shared_ptr<Session> session;
        sessions_.remove(id, session);
        all.push_back(session);
    }
    // Each end calls `finished`; the count makes `done` run after the last one, so with 3 sessions
    // done runs on the third call.
    auto left = std::make_shared<std::size_t>(all.size());
    auto finished = [this, left, done]() {
        // The zero test keeps extra calls from wrapping the unsigned count below zero.
        if (*left > 0 && --*left > 0) return;
        std::error_code ignored;
        // std::filesystem::remove takes the folder only if it is empty by then; an error is
        // ignored.
        if (!setting_.keepData) std::filesystem::remove(setting_.folderBase, ignored);
        done();
    };
    if (all.empty()) {
        *left = 1;
        finished();
        return;
    }
    for (const auto& session : all) session->end(false, finished);
}

}  // namespace driver
