#include "driver/driver_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "driver/main_loop.h"
#include "driver/request_admission.h"
#include "driver/webdriver_error.h"

namespace driver {
namespace {

using nlohmann::json;

std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
    const char* value = soup_message_headers_get_one(headers, name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void respond(SoupServerMessage* message, unsigned status, const std::string& body) {
    soup_server_message_set_status(message, status, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control", "no-cache");
    soup_server_message_set_response(message, "application/json; charset=utf-8", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
}

// An answer that comes later: the message is held until then.
std::function<void(HttpReply)> answerLater(SoupServerMessage* message) {
    g_object_ref(message);
    soup_server_message_pause(message);
    return [message](HttpReply reply) {
        respond(message, reply.status, reply.body);
        soup_server_message_unpause(message);
        g_object_unref(message);
    };
}

void line(const std::string& text) { std::cout << "softphone-driver: " << text << std::endl; }

// Whether the client closed its connection while it waited: a paused
// message's socket is not read, so the end shows only when looked at.
bool clientGone(GSocket* socket) {
    if (socket == nullptr) return true;
    char next = 0;
    const ssize_t peeked = recv(g_socket_get_fd(socket), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// A client's address and port: on loopback, one connection's own.
std::string addressKey(GSocketAddress* address) {
    if (address == nullptr || !G_IS_INET_SOCKET_ADDRESS(address)) return "";
    auto* inet = G_INET_SOCKET_ADDRESS(address);
    gchar* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
    std::string key = std::string(host) + " " + std::to_string(g_inet_socket_address_get_port(inet));
    g_free(host);
    return key;
}

}  // namespace

DriverServer::DriverServer(SessionSetting setting, std::size_t maxSessions, std::size_t warm,
                           std::chrono::seconds sessionTimeout)
    : setting_(std::move(setting)),
      sessionTimeout_(sessionTimeout),
      server_(soup_server_new("server-header", "softphone-driver", nullptr)),
      listener_(g_socket_service_new()),
      sessions_(maxSessions),
      warmWanted_(warm) {
    soup_server_add_handler(server_, nullptr, &DriverServer::handle, this, nullptr);
}

DriverServer::~DriverServer() {
    for (const auto& [key, connection] : connections_)
        g_object_weak_unref(G_OBJECT(connection), &DriverServer::connectionGone, this);
    connections_.clear();
    g_socket_service_stop(listener_);
    g_socket_listener_close(G_SOCKET_LISTENER(listener_));
    g_object_unref(listener_);
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

int DriverServer::listen(int port, std::string& problem) {
    // Connections are accepted here and handed to the server: libsoup 3.2's
    // own listener keeps every socket it accepts (a few hundred bytes per
    // connection, for as long as the driver runs).
    g_signal_connect(listener_, "incoming", G_CALLBACK(&DriverServer::incoming), this);
    GError* error = nullptr;
    GInetAddress* loopback4 = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address4 = g_inet_socket_address_new(loopback4, static_cast<guint16>(port));
    GSocketAddress* bound = nullptr;
    const bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(listener_), address4, G_SOCKET_TYPE_STREAM,
                                                         G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(address4);
    g_object_unref(loopback4);
    if (!listening) {
        problem = error->message;
        g_error_free(error);
        return 0;
    }
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    // [::1] at the same port, where the machine has IPv6 loopback.
    GInetAddress* loopback6 = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV6);
    GSocketAddress* address6 = g_inet_socket_address_new(loopback6, static_cast<guint16>(port_));
    g_socket_listener_add_address(G_SOCKET_LISTENER(listener_), address6, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                  nullptr, nullptr, nullptr);
    g_object_unref(address6);
    g_object_unref(loopback6);
    g_socket_service_start(listener_);
    return port_;
}

gboolean DriverServer::incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
    auto* server = static_cast<DriverServer*>(self);
    GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr);
    GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
    const std::string key = addressKey(remote);
    if (local != nullptr && !key.empty() &&
        soup_server_accept_iostream(server->server_, G_IO_STREAM(connection), local, remote, nullptr)) {
        // Known until the server lets the connection go.
        auto& known = server->connections_[key];
        if (known != nullptr) g_object_weak_unref(G_OBJECT(known), &DriverServer::connectionGone, server);
        known = connection;
        g_object_weak_ref(G_OBJECT(connection), &DriverServer::connectionGone, server);
    }
    g_clear_object(&local);
    g_clear_object(&remote);
    return TRUE;
}

void DriverServer::connectionGone(gpointer self, GObject* gone) {
    auto& connections = static_cast<DriverServer*>(self)->connections_;
    std::erase_if(connections, [gone](const auto& entry) { return G_OBJECT(entry.second) == gone; });
}

GSocket* DriverServer::socketOf(SoupServerMessage* message) {
    const auto found = connections_.find(addressKey(soup_server_message_get_remote_address(message)));
    return found == connections_.end() ? nullptr : g_socket_connection_get_socket(found->second);
}

void DriverServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    static_cast<DriverServer*>(self)->handle(message, path);
}

void DriverServer::handle(SoupServerMessage* message, const std::string& path) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    if (const auto refusal = admissionRefusal(header(headers, "Origin"), header(headers, "Host"), port_)) {
        line("refused " + *refusal);
        respond(message, 403,
                webDriverErrorBody("unknown error", "softphone-driver takes requests from clients of this machine "
                                                    "only, by a loopback name; refused " + *refusal));
        return;
    }
    const std::string method = soup_server_message_get_method(message);
    if (path == "/status" && method == "GET") {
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
    if (path.rfind(prefix, 0) != 0) {
        respond(message, 404, webDriverErrorBody("unknown command", "softphone-driver has no command " + method + " " + path));
        return;
    }
    const auto slash = path.find('/', prefix.size());
    const std::string id = path.substr(prefix.size(), slash == std::string::npos ? std::string::npos : slash - prefix.size());
    auto* session = sessions_.find(id);
    if (session == nullptr) {
        respond(message, 404, webDriverErrorBody("invalid session id", "no session '" + id + "' in softphone-driver"));
        return;
    }
    if (method == "DELETE" && (slash == std::string::npos || slash + 1 == path.size())) {
        endSession(message, id);
        return;
    }
    std::optional<std::string> body;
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
    const json request = json::parse(data != nullptr ? data : "", data != nullptr ? data + size : nullptr, nullptr, false);
    g_bytes_unref(bytes);
    if (request.is_discarded() || !request.is_object()) {
        sessions_.cancel();
        respond(message, 400, webDriverErrorBody("invalid argument", "POST /session takes a JSON object"));
        return;
    }
    auto answer = answerLater(message);
    json timeouts;
    if (auto warm = takeWarm(request, timeouts)) {
        handOut(std::move(warm), timeouts, answer);
        fillWarm();
        return;
    }
    // Held with the answer, for the look at its client when the session has started.
    g_object_ref(message);
    startTracked(request, [this, message, answer](HttpReply reply, std::shared_ptr<Session> session) {
        std::unique_ptr<SoupServerMessage, decltype(&g_object_unref)> held(message, g_object_unref);
        if (!session) {
            sessions_.cancel();
            answer(std::move(reply));
            return;
        }
        if (shuttingDown_ || clientGone(socketOf(message)) || !sessions_.add(session->id(), session)) {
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
    auto tracked = std::make_shared<std::shared_ptr<Session>>();
    *tracked = Session::start(setting_, request,
                              [this, tracked, started](HttpReply reply, std::shared_ptr<Session> session) {
                                  if (*tracked) starting_.erase(*tracked);
                                  started(std::move(reply), std::move(session));
                              });
    if (*tracked) starting_.insert(*tracked);
}

void DriverServer::fillWarm() {
    while (!shuttingDown_ && warm_.size() + warmStarting_ < warmWanted_) {
        ++warmStarting_;
        const json defaults{{"capabilities", {{"alwaysMatch", {{"browserName", "softphone"}}}}}};
        startTracked(defaults, [this](HttpReply reply, std::shared_ptr<Session> session) {
            --warmStarting_;
            if (!session) {
                if (shuttingDown_) return;
                // Tried again later, not at once: what failed may fail again.
                line("a warm session did not start: " + reply.body);
                runAfter(std::chrono::seconds(5), [this]() { fillWarm(); });
                return;
            }
            if (shuttingDown_) {
                session->end(false, []() {});
                return;
            }
            warm_.push_back(std::move(session));
            line("warm session ready (" + std::to_string(warm_.size()) + " of " + std::to_string(warmWanted_) + ")");
        });
    }
}

std::shared_ptr<Session> DriverServer::takeWarm(const json& request, json& timeouts) {
    for (auto candidate = warm_.begin(); candidate != warm_.end();) {
        auto session = *candidate;
        if (!session->running()) {
            candidate = warm_.erase(candidate);
            session->end(false, []() {});
            continue;
        }
        SessionContext context = setting_.context;
        context.dataDir = session->folder() + "/data";
        const auto planned = planSession(request, context);
        const auto* plan = std::get_if<SessionPlan>(&planned);
        if (plan == nullptr) return nullptr;  // refused, as a cold start says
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
    sessions_.add(session->id(), session);
    session->handedOut();
    json answered = session->answer();
    if (timeouts.is_null()) {
        answer({200, answered.dump()});
        return;
    }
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
    sessions_.remove(id, session);
    auto answer = answerLater(message);
    session->end(true, [answer]() { answer({200, json{{"value", nullptr}}.dump()}); });
}

void DriverServer::endIdleSessions() {
    for (const auto& id : sessions_.ids()) {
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
    std::vector<std::shared_ptr<Session>> all(starting_.begin(), starting_.end());
    all.insert(all.end(), warm_.begin(), warm_.end());
    warm_.clear();
    for (const auto& id : sessions_.ids()) {
        std::shared_ptr<Session> session;
        sessions_.remove(id, session);
        all.push_back(session);
    }
    auto left = std::make_shared<std::size_t>(all.size());
    auto finished = [this, left, done]() {
        if (*left > 0 && --*left > 0) return;
        std::error_code ignored;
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
