#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <string>

namespace driver {

// What a session's start needs beyond the client's request.
struct SessionContext {
    std::string program;                // the softphone program
    std::optional<std::string> webDir;  // the driver's --web-dir
    bool headless = false;              // no display set
    std::string dataDir;                // the session's fresh data folder
};

// A client's request, made into the request for the session's own WebKitWebDriver.
struct SessionPlan {
    nlohmann::json driverRequest;  // the body of POST /session to the private driver
    bool askedWebSocket = false;   // the client asked for BiDi (webSocketUrl: true)
    // The data folder the program is given: the session's own, or the client's.
    std::optional<std::string> dataDir;
};

// A refusal as WebDriver words it: HTTP status, error code, message.
struct CapabilityError {
    int status = 400;
    std::string error;
    std::string message;
};

// The session the client asks for (the body of its POST /session), mapped
// to WebKit's capabilities: "softphone:options" become the program's
// arguments, "webkitgtk:browserOptions" given whole pass through, and BiDi
// is left out (the private driver speaks classic WebDriver only).
std::variant<SessionPlan, CapabilityError> planSession(const nlohmann::json& request, const SessionContext& context);

// Whether a warm session, started with `warmDriverRequest`, serves a client
// whose request maps to `askedDriverRequest` (made for the warm session's
// data folder): the same but for the timeouts, which can be set afterwards;
// those asked for go to `timeouts` (null when none).
bool servedByWarm(const nlohmann::json& askedDriverRequest, const nlohmann::json& warmDriverRequest,
                  nlohmann::json& timeouts);

// The private driver's answer to POST /session, as the client is given it:
// its capabilities say that no BiDi socket is there.
nlohmann::json classicAnswer(nlohmann::json answer);

}  // namespace driver
