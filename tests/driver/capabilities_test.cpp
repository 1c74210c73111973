// The capabilities a client asks for, as softphone-driver passes them to its
// private WebKitWebDriver: the program's arguments from "softphone:options",
// WebKit's own options passed through whole, BiDi left out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "driver/capabilities.h"

namespace {

using driver::CapabilityError;
using driver::SessionPlan;
using nlohmann::json;

// The driver's side of a session: the program's binary, no web directory of its own, the headless
// flag, and the data directory a session gets when it names none.
driver::SessionContext context(bool headless = true) {
    return {"/opt/softphone", std::nullopt, headless, "/tmp/session/data"};
}

// Wraps capabilities as a new-session body that has only alwaysMatch.
json request(const json& alwaysMatch) { return {{"capabilities", {{"alwaysMatch", alwaysMatch}}}}; }

// A refusal is recorded as a test failure and an empty plan is returned, so the remaining
// expectations still run and report.
SessionPlan plan(const json& body, const driver::SessionContext& given = context()) {
    auto result = driver::planSession(body, given);
    if (auto* error = std::get_if<CapabilityError>(&result)) {
        ADD_FAILURE() << "refused: " << error->message;
        return {};
    }
    return std::get<SessionPlan>(result);
}

// What the private WebKitWebDriver receives: the alwaysMatch of the rewritten request.
json sent(const SessionPlan& planned) { return planned.driverRequest["capabilities"]["alwaysMatch"]; }

TEST(Capabilities, SoftphoneOptionsBecomeTheProgramsArguments) {
    struct Case {
        json options;
        bool headless;
        std::vector<std::string> args;
    };
    // Arguments come in a fixed order: --webdriver, then --headless only when headless, then
    // --automation unless automation is false. Next come --web-dir when given, --data-dir from the
    // options or the context, then microphone, notifications and timeline, then args verbatim.
    // Empty options with headless therefore give four arguments.
    const std::vector<Case> cases{
        {json::object(), true, {"--webdriver", "--headless", "--automation", "--data-dir=/tmp/session/data"}},
        {json::object(), false, {"--webdriver", "--automation", "--data-dir=/tmp/session/data"}},
        {{{"automation", false}}, true, {"--webdriver", "--headless", "--data-dir=/tmp/session/data"}},
        {{{"webDir", "/w"}, {"dataDir", "/d"}},
         true,
         {"--webdriver", "--headless", "--automation", "--web-dir=/w", "--data-dir=/d"}},
        {{{"microphone", "denied"}, {"notifications", "error:off"}, {"timeline", "/t.jsonl"}, {"args", {"--x", "y"}}},
         false,
         {"--webdriver", "--automation", "--data-dir=/tmp/session/data", "--microphone=denied",
          "--notifications=error:off", "--timeline=/t.jsonl", "--x", "y"}},
    };
    for (const auto& c : cases) {
        const auto planned = plan(request({{"browserName", "softphone"}, {"softphone:options", c.options}}),
                                  context(c.headless));
        const auto options = sent(planned)["webkitgtk:browserOptions"];
        EXPECT_EQ(options["binary"], "/opt/softphone") << c.options;
        EXPECT_EQ(options["args"], json(c.args)) << c.options;
        // The softphone options are consumed and never forwarded.
        EXPECT_FALSE(sent(planned).contains("softphone:options"));
        // The plan's dataDir is the session's own when given, and otherwise the context's.
        const bool ownData = !c.options.contains("dataDir");
        EXPECT_EQ(planned.dataDir, ownData ? "/tmp/session/data" : "/d");
    }
}

TEST(Capabilities, TheDriversWebDirIsTheDefaultAndASessionsOwnWins) {
    auto given = context();
    given.webDir = "/driver/web";
    // With no webDir in the options, the driver's own appears. A session's own webDir then
    // replaces it rather than adding to it.
    auto args = sent(plan(request(json::object()), given))["webkitgtk:browserOptions"]["args"];
    EXPECT_NE(std::find(args.begin(), args.end(), "--web-dir=/driver/web"), args.end()) << args;
    args = sent(plan(request({{"softphone:options", {{"webDir", "/own"}}}}), given))["webkitgtk:browserOptions"]["args"];
    EXPECT_NE(std::find(args.begin(), args.end(), "--web-dir=/own"), args.end()) << args;
    EXPECT_EQ(std::find(args.begin(), args.end(), "--web-dir=/driver/web"), args.end()) << args;
}

TEST(Capabilities, WebKitsBrowserOptionsGivenWholePassThrough) {
    const json own{{"binary", "/elsewhere/softphone"}, {"args", {"--webdriver", "--headless"}}};
    const auto planned = plan(request({{"browserName", "softphone"}, {"webkitgtk:browserOptions", own}}));
    // Given whole, WebKit's options are forwarded unchanged, and the plan names no data directory.
    EXPECT_EQ(sent(planned)["webkitgtk:browserOptions"], own);
    EXPECT_FALSE(planned.dataDir);
}

TEST(Capabilities, BidiAskedIsLeftOutAndOtherCapabilitiesPass) {
    const auto planned = plan(request({{"webSocketUrl", true}, {"unhandledPromptBehavior", "ignore"},
                                       {"timeouts", {{"script", 5000}}}}));
    // Asking for BiDi is only remembered in askedWebSocket. webSocketUrl and
    // unhandledPromptBehavior are dropped together, while timeouts pass through and browserName
    // stays softphone.
    EXPECT_TRUE(planned.askedWebSocket);
    EXPECT_FALSE(sent(planned).contains("webSocketUrl"));
    EXPECT_FALSE(sent(planned).contains("unhandledPromptBehavior")) << "BiDi's own prompt handling goes with it";
    EXPECT_EQ(sent(planned)["timeouts"]["script"], 5000);
    EXPECT_EQ(sent(planned)["browserName"], "softphone");
    // Asked in a classic request, the prompt behaviour is the client's.
    EXPECT_EQ(sent(plan(request({{"unhandledPromptBehavior", "ignore"}})))["unhandledPromptBehavior"], "ignore");
}

TEST(Capabilities, OtherVendorsCapabilitiesAreLeftOutSoThatWebdriverIOsRequestsGetWarmSessions) {
    // The warm session is the plan for an empty request; each WebdriverIO request must plan to
    // something servedByWarm accepts against it.
    const auto warm = plan(request(json::object()));
    // WebdriverIO's default request, and its request with classic enforced.
    const std::vector<json> asked = {
        request({{"browserName", "softphone"}, {"webSocketUrl", true}, {"unhandledPromptBehavior", "ignore"}}),
        request({{"browserName", "softphone"}, {"wdio:enforceWebDriverClassic", true}, {"wdio:maxInstances", 4}}),
    };
    for (const auto& body : asked) {
        const auto planned = plan(body);
        json timeouts;
        // timeouts is passed as the third argument, and its content is not checked here.
        EXPECT_TRUE(driver::servedByWarm(planned.driverRequest, warm.driverRequest, timeouts)) << body.dump();
        EXPECT_FALSE(sent(planned).contains("wdio:enforceWebDriverClassic"));
    }
    // Ours and WebKit's own stay.
    const auto planned = plan(request({{"webkitgtk:browserOptions", {{"binary", "/bin/x"}, {"args", json::array()}}}}));
    // Not every prefixed name is dropped: webkitgtk:browserOptions stays.
    EXPECT_TRUE(sent(planned).contains("webkitgtk:browserOptions"));
}

TEST(Capabilities, TheFirstMatchThatAsksForTheSoftphoneIsTaken) {
    const json body{{"capabilities",
                     {{"alwaysMatch", {{"softphone:options", {{"automation", false}}}}},
                      {"firstMatch", {{{"browserName", "firefox"}}, {{"browserName", "softphone"}}}}}}};
    // alwaysMatch's automation false joins the softphone firstMatch entry, so --automation is
    // absent; the firefox entry is passed over.
    const auto args = sent(plan(body))["webkitgtk:browserOptions"]["args"];
    EXPECT_EQ(std::find(args.begin(), args.end(), "--automation"), args.end()) << args;
    // No capabilities at all, or none but an empty object, ask for a default session.
    EXPECT_EQ(sent(plan(json::object()))["browserName"], "softphone");
    // An empty capabilities object plans a softphone session, just as an empty body does.
    EXPECT_EQ(sent(plan({{"capabilities", json::object()}}))["browserName"], "softphone");
}

TEST(Capabilities, WrongRequestsAreRefusedWithWebDriversErrors) {
    struct Case {
        json body;
        int status;
        std::string error;
        std::string message;
    };
    // Another browser gives a 500 session not created, and bad options give a 400 invalid
    // argument. Messages are matched as substrings: wrong types, an empty webDir, a non-string in
    // args, an unknown field, both option blocks at once, a key in both match lists, and an empty
    // firstMatch.
    const std::vector<Case> cases{
        {request({{"browserName", "firefox"}}), 500, "session not created", "'softphone' only, not 'firefox'"},
        {request({{"softphone:options", {{"automation", "yes"}}}}), 400, "invalid argument", "automation must be"},
        {request({{"softphone:options", {{"webDir", ""}}}}), 400, "invalid argument", "webDir must be a non-empty"},
        {request({{"softphone:options", {{"args", {"--a", 1}}}}}), 400, "invalid argument", "args must be an array"},
        {request({{"softphone:options", {{"dataFolder", "/x"}}}}), 400, "invalid argument", "no field 'dataFolder'"},
        {request({{"softphone:options", "x"}}), 400, "invalid argument", "must be an object"},
        {request({{"softphone:options", {{"webDir", "/w"}}}, {"webkitgtk:browserOptions", json::object()}}), 400,
         "invalid argument", "not both"},
        {request({{"webSocketUrl", "yes"}}), 400, "invalid argument", "webSocketUrl must be"},
        {{{"capabilities", {{"alwaysMatch", {{"a:b", 1}}}, {"firstMatch", {{{"a:b", 2}}}}}}}, 400,
         "invalid argument", "'a:b' is in alwaysMatch and in firstMatch"},
        {{{"capabilities", {{"firstMatch", json::array()}}}}, 400, "invalid argument", "non-empty array"},
        {{{"capabilities", 3}}, 400, "invalid argument", "capabilities must be an object"},
    };
    for (const auto& c : cases) {
        const auto result = driver::planSession(c.body, context());
        // The ASSERT ensures std::get below is reached only when the result holds an error.
        ASSERT_TRUE(std::holds_alternative<CapabilityError>(result)) << c.body;
        const auto& error = std::get<CapabilityError>(result);
        EXPECT_EQ(error.status, c.status) << c.body;
        EXPECT_EQ(error.error, c.error) << c.body;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

TEST(Capabilities, TheAnswerSaysNoBidiSocketIsThere) {
    const json answer{{"value", {{"sessionId", "s"}, {"capabilities", {{"browserName", "softphone"}}}}}};
    // The answer tells the client no BiDi socket exists by setting webSocketUrl to false, and
    // keeps the session id.
    const auto classic = driver::classicAnswer(answer);
    EXPECT_EQ(classic["value"]["capabilities"]["webSocketUrl"], false);
    EXPECT_EQ(classic["value"]["sessionId"], "s");
    // An answer that is not a session passes as it is.
    const json error{{"value", {{"error", "session not created"}}}};
    // An error answer has no capabilities to amend, so it passes unchanged.
    EXPECT_EQ(driver::classicAnswer(error), error);
}

}  // namespace
