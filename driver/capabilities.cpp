/*
 * Turns a WebDriver client's new-session request into the request sent to the session's private
 * WebKitWebDriver, or into a CapabilityError carrying HTTP status, error code and message.
 * chosenCapabilities first merges alwaysMatch with the first firstMatch entry that asks for the
 * softphone. planSession then removes webSocketUrl and other vendors' extensions, drops an
 * "ignore" prompt behaviour for BiDi clients, and turns "softphone:options" into program arguments
 * through programArguments unless whole browser options are given. servedByWarm compares such a
 * request with a warm session's request while setting the timeouts aside, and classicAnswer marks
 * the private driver's reply as having no BiDi socket.
 */
#include "driver/capabilities.h"

#include <variant>
#include <vector>

namespace driver {
namespace {

using nlohmann::json;

// Every argument error is status 400 with the code "invalid argument"; only the message varies.
CapabilityError invalid(const std::string& message) { return {400, "invalid argument", message}; }

// The program's arguments for "softphone:options"; an error names the first wrong field.
std::variant<std::vector<std::string>, CapabilityError> programArguments(const json& options,
                                                                         const SessionContext& context,
                                                                         std::optional<std::string>& dataDir) {
    if (!options.is_object()) return invalid("softphone:options must be an object");
    // Arguments come out in a fixed order: --webdriver, --headless, --automation, --web-dir,
    // --data-dir, the named options, then "args" verbatim. For example,
    // {"microphone":"m","args":["-v"]} without a display gives --webdriver --automation
    // --data-dir=<session folder> --microphone=m -v.
    std::vector<std::string> arguments{"--webdriver"};
    if (context.headless) arguments.push_back("--headless");
    // Automation is on unless the client sends an explicit false.
    bool automation = true;
    std::optional<std::string> webDir = context.webDir;
    // The out-parameter starts as the session's own folder and is set before any field is checked,
    // so it holds a value even when an error is returned later.
    dataDir = context.dataDir;
    std::vector<std::string> named;
    std::vector<std::string> extra;
    for (const auto& [key, value] : options.items()) {
        // An empty string counts as no text, so "webDir": "" is rejected rather than ignored.
        const bool text = value.is_string() && !value.get_ref<const std::string&>().empty();
        if (key == "automation") {
            if (!value.is_boolean()) return invalid("softphone:options.automation must be true or false");
            automation = value.get<bool>();
        } else if (key == "webDir" || key == "dataDir" || key == "microphone" || key == "notifications" ||
                   key == "timeline") {
            if (!text) return invalid("softphone:options." + key + " must be a non-empty string");
            const auto& given = value.get_ref<const std::string&>();
            if (key == "webDir") webDir = given;
            else if (key == "dataDir") dataDir = given;
            else named.push_back("--" + key + "=" + given);
        } else if (key == "args") {
            if (!value.is_array()) return invalid("softphone:options.args must be an array of strings");
            for (const auto& argument : value) {
                if (!argument.is_string()) return invalid("softphone:options.args must be an array of strings");
                extra.push_back(argument.get<std::string>());
            }
        } else {
            // Any other key is refused, and the message lists the accepted fields.
            return invalid("softphone:options has no field '" + key +
                           "' (webDir, dataDir, automation, microphone, notifications, timeline, args)");
        }
    }
    if (automation) arguments.push_back("--automation");
    if (webDir) arguments.push_back("--web-dir=" + *webDir);
    // dataDir always holds a value here, because it starts from the context's string.
    arguments.push_back("--data-dir=" + *dataDir);
    arguments.insert(arguments.end(), named.begin(), named.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// alwaysMatch joined with the first firstMatch entry that asks for the softphone.
std::variant<json, CapabilityError> chosenCapabilities(const json& request) {
    // A request that is not an object yields null capabilities, which the next check refuses. A
    // missing "capabilities" becomes {}, firstMatch then defaults to [{}], and the empty merge is
    // accepted as the softphone.
    const json capabilities = request.is_object() ? request.value("capabilities", json::object()) : json();
    if (!capabilities.is_object()) return invalid("capabilities must be an object");
    const json always = capabilities.value("alwaysMatch", json::object());
    const json first = capabilities.value("firstMatch", json::array({json::object()}));
    if (!always.is_object()) return invalid("capabilities.alwaysMatch must be an object");
    if (!first.is_array() || first.empty()) return invalid("capabilities.firstMatch must be a non-empty array");
    std::string refused;
    for (const auto& entry : first) {
        if (!entry.is_object()) return invalid("capabilities.firstMatch must hold objects");
        json merged = always;
        for (const auto& [key, value] : entry.items()) {
            // A key given in both alwaysMatch and the entry is refused outright rather than
            // letting one side override the other.
            if (merged.contains(key)) return invalid("capability '" + key + "' is in alwaysMatch and in firstMatch");
            merged[key] = value;
        }
        // A merge without browserName counts as asking for the softphone.
        const json name = merged.value("browserName", json("softphone"));
        if (name == "softphone") return merged;
        // Only the last refused name survives. With firstMatch
        // [{"browserName":"chrome"},{"browserName":"firefox"}], the error names firefox.
        refused = name.is_string() ? name.get<std::string>() : name.dump();
    }
    return CapabilityError{500, "session not created",
                           "softphone-driver starts the browser 'softphone' only, not '" + refused + "'"};
}

}  // namespace

std::variant<SessionPlan, CapabilityError> planSession(const json& request, const SessionContext& context) {
    auto chosen = chosenCapabilities(request);
    if (auto* error = std::get_if<CapabilityError>(&chosen)) return *error;
    // Take the merged capabilities out of the variant so they can be edited in place.
    json capabilities = std::get<json>(std::move(chosen));

    SessionPlan plan;
    const auto webSocket = capabilities.find("webSocketUrl");
    if (webSocket != capabilities.end()) {
        // The flag is recorded in the plan and the key erased, so the private driver never sees
        // webSocketUrl.
        if (!webSocket->is_boolean()) return invalid("webSocketUrl must be true or false");
        plan.askedWebSocket = webSocket->get<bool>();
        capabilities.erase(webSocket);
    }
    // Extension capabilities of other vendors (WebdriverIO's "wdio:...") are
    // for the client or another intermediary; the private driver ignores them,
    // and so does the match with a warm session.
    for (auto it = capabilities.begin(); it != capabilities.end();) {
        const std::string& name = it.key();
        // For example, "wdio:maxInstances" is erased, while "softphone:options",
        // "webkitgtk:browserOptions" and unprefixed names such as "browserName" stay.
        const bool foreignExtension = name.find(':') != std::string::npos && name.rfind("softphone:", 0) != 0 &&
                                      name.rfind("webkitgtk:", 0) != 0;
        it = foreignExtension ? capabilities.erase(it) : std::next(it);
    }
    // A BiDi client leaves prompts alone ("ignore") to handle them over BiDi,
    // which a classic session has not: it gets the default, which the
    // answer's capabilities name.
    if (plan.askedWebSocket && capabilities.value("unhandledPromptBehavior", json()) == "ignore")
        capabilities.erase("unhandledPromptBehavior");
    const json options = capabilities.value("softphone:options", json::object());
    capabilities.erase("softphone:options");
    // The private driver is always told the browser is the softphone, even when the client named
    // none.
    capabilities["browserName"] = "softphone";
    // plan.dataDir is filled only on this branch. When the client gives webkitgtk:browserOptions
    // whole, the plan names no data folder.
    if (!capabilities.contains("webkitgtk:browserOptions")) {
        auto arguments = programArguments(options, context, plan.dataDir);
        if (auto* error = std::get_if<CapabilityError>(&arguments)) return *error;
        capabilities["webkitgtk:browserOptions"] = {{"binary", context.program},
                                                    {"args", std::get<std::vector<std::string>>(arguments)}};
    } else if (!options.empty()) {
        // An empty softphone:options object counts as not given, so it may accompany
        // browserOptions.
        return invalid("give softphone:options or webkitgtk:browserOptions, not both");
    }
    // The private driver receives the final set as alwaysMatch alone, with no firstMatch.
    plan.driverRequest = {{"capabilities", {{"alwaysMatch", capabilities}}}};
    return plan;
}

bool servedByWarm(const json& askedDriverRequest, const json& warmDriverRequest, json& timeouts) {
    json asked = askedDriverRequest;
    // Reset the out-parameter first, so a request without timeouts reports null.
    timeouts = nullptr;
    // operator[] on the copy creates the path if it is missing, so a malformed request simply
    // compares unequal instead of failing.
    auto& capabilities = asked["capabilities"]["alwaysMatch"];
    if (capabilities.contains("timeouts")) {
        timeouts = capabilities["timeouts"];
        capabilities.erase("timeouts");
    }
    // For example, a request equal to the warm one plus "timeouts": {"implicit":500} returns true,
    // and timeouts holds that object.
    return asked == warmDriverRequest;
}

json classicAnswer(json answer) {
    // Only an answer whose value.capabilities is an object is changed; error answers and other
    // shapes pass through untouched.
    if (answer.is_object() && answer.contains("value") && answer["value"].is_object()) {
        auto& value = answer["value"];
        if (value.contains("capabilities") && value["capabilities"].is_object())
            value["capabilities"]["webSocketUrl"] = false;
    }
    return answer;
}

}  // namespace driver
