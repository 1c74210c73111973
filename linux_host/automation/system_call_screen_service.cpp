/*
 * Exposes a simulated call system to the page as the "systemCallScreen" service. methodTable
 * declares every name in methodNames as a promise method. pageScript installs a frozen window
 * object whose wrappers forward each method and its options through window.__nativeBridge. perform
 * dispatches by name to the call system, audio session, notification center or quit hook held in
 * parts. Each handled name ends in exactly one resolve or reject; an unknown name returns false
 * and leaves the call unsettled. Methods that act on one call take it from a "uuid" option, or
 * else from the single live call.
 */
#include "linux_host/automation/system_call_screen_service.h"

#include <map>
#include <optional>
#include <utility>

namespace linuxhost {
namespace {

using platform::JsonValue;
using platform::ServiceCall;

// Each name here has a branch in perform and a wrapper in pageScript, so adding a method means
// changing all three.
const std::vector<std::string> methodNames = {
    "state",   "answer",          "end",           "setMuted",          "setHeld",
    "playDTMF", "reset",          "failNextRequest", "failNextIncomingReport", "failAudio",
    "respondToNotification", "quit",
};

// Any direction that is not incoming is reported as "outgoing".
std::string directionName(simulation::CallDirection direction) {
    return direction == simulation::CallDirection::incoming ? "incoming" : "outgoing";
}

std::string statusName(simulation::CallStatus status) {
    switch (status) {
        case simulation::CallStatus::ringing: return "ringing";
        case simulation::CallStatus::dialing: return "dialing";
        case simulation::CallStatus::connecting: return "connecting";
        case simulation::CallStatus::connected: return "connected";
        case simulation::CallStatus::held: return "held";
        case simulation::CallStatus::ended: return "ended";
    }
    // Fallback for a value outside the listed enumerators, so the function always returns a name.
    return "ended";
}

// The call the options name, or the only live one.
std::optional<platform::UUID> targetCall(const simulation::SimCallSystem& system, ServiceCall& call) {
    // An explicit uuid wins. A malformed one rejects the call instead of falling back, so a
    // mistyped uuid never acts on whichever call happens to be live.
    if (const auto text = call.getString("uuid")) {
        if (auto uuid = platform::UUID::parse(*text)) return uuid;
        call.reject("'" + *text + "' is not a call UUID");
        return std::nullopt;
    }
    // With no uuid, the choice is left to onlyCall, and its error text becomes the rejection
    // message.
    const auto only = system.onlyCall();
    if (!only.uuid) {
        call.reject(only.error);
        return std::nullopt;
    }
    return only.uuid;
}

// An empty refusal means the action went through and resolves {success: true}. Otherwise the
// refusal's text is the rejection message.
void answerRefusal(ServiceCall& call, const simulation::ScreenRefusal& refusal) {
    if (refusal) {
        call.reject(*refusal);
    } else {
        call.resolve(JsonValue{{"success", true}});
    }
}

}  // namespace

SystemCallScreenService::SystemCallScreenService(Parts parts) : parts(std::move(parts)) {}

// Every entry gets the kind "promise", in the order of methodNames.
std::vector<platform::ServiceMethod> SystemCallScreenService::methodTable() const {
    std::vector<platform::ServiceMethod> table;
    for (const auto& name : methodNames) table.push_back({name, "promise"});
    return table;
}

// Absent handles, caller names and preferred inputs become JSON null, and the enums become the
// strings produced by directionName and statusName.
platform::ResultObject SystemCallScreenService::describe(const simulation::SimCallSystemState& state) {
    JsonValue calls = JsonValue::array();
    for (const auto& call : state.calls) {
        calls.push_back({
            {"uuid", call.uuid.uuidString()},
            {"handle", call.handle ? JsonValue(call.handle->value) : JsonValue(nullptr)},
            {"callerName", call.callerName ? JsonValue(*call.callerName) : JsonValue(nullptr)},
            {"direction", directionName(call.direction)},
            {"status", statusName(call.progress)},
            {"muted", call.muted},
            {"onHold", call.onHold},
        });
    }
    const auto& audio = state.audio;
    return JsonValue{
        {"calls", calls},
        {"audio",
         {
             {"category", audio.category},
             {"mode", audio.mode},
             {"options", audio.options},
             {"preferredInput", audio.preferredInput ? JsonValue(audio.preferredInput->uid) : JsonValue(nullptr)},
             {"active", audio.active},
         }},
    };
}

// Returns false only for a name it does not handle. Every other path settles the call before
// returning true.
bool SystemCallScreenService::perform(const std::string& method, const std::shared_ptr<ServiceCall>& callPointer) {
    ServiceCall& call = *callPointer;
    auto& system = *parts.callSystem;
    if (method == "state") {
        call.resolve(describe(system.state()));
    } else if (method == "answer" || method == "end") {
        if (const auto uuid = targetCall(system, call))
            answerRefusal(call, method == "answer" ? system.answer(*uuid) : system.end(*uuid));
    } else if (method == "setMuted" || method == "setHeld") {
        // The option key differs from the method name: setMuted reads "muted" and setHeld reads
        // "onHold", matching the page script's wrappers.
        const std::string key = method == "setMuted" ? "muted" : "onHold";
        const auto value = call.getBool(key);
        // The Boolean is checked before the target call, so a missing value rejects even when no
        // call exists.
        if (!value) {
            call.reject(method + " needs the Boolean " + key);
        } else if (const auto uuid = targetCall(system, call)) {
            answerRefusal(call, method == "setMuted" ? system.setMuted(*uuid, *value) : system.setHeld(*uuid, *value));
        }
    } else if (method == "playDTMF") {
        const auto digits = call.getString("digits");
        // An empty string is treated the same as missing digits.
        if (!digits || digits->empty()) {
            call.reject("playDTMF needs the digits to play");
        } else if (const auto uuid = targetCall(system, call)) {
            answerRefusal(call, system.playDTMF(*uuid, *digits));
        }
    } else if (method == "reset") {
        system.reset();
        call.resolve(JsonValue{{"success", true}});
    } else if (method == "failNextRequest" || method == "failNextIncomingReport") {
        const auto description = call.getString("description");
        if (!description) {
            call.reject(method + " needs the error's description");
            // Returning here keeps the branch from resolving a call it has already rejected.
            return true;
        }
        if (method == "failNextRequest") {
            system.failNextRequest(*description);
        } else {
            system.failNextIncomingReport(*description);
        }
        call.resolve(JsonValue{{"success", true}});
    } else if (method == "failAudio") {
        // These are the step names accepted from the page. Any other string, or no step at all, is
        // rejected.
        static const std::map<std::string, simulation::AudioStep> steps = {
            {"category", simulation::AudioStep::category},
            {"preferredInput", simulation::AudioStep::preferredInput},
            {"activate", simulation::AudioStep::activate},
            {"deactivate", simulation::AudioStep::deactivate},
        };
        const auto step = call.getString("step");
        const auto description = call.getString("description");
        // With no step, end() is used, so a missing step and an unknown step share the rejection
        // below.
        const auto found = step ? steps.find(*step) : steps.end();
        if (found == steps.end()) {
            call.reject("failAudio needs a step: category, preferredInput, activate or deactivate");
        } else if (!description) {
            call.reject("failAudio needs the error's description");
        } else {
            // Only the next attempt at that audio step is told to fail, with this description.
            parts.audioSession->failNext(found->second, *description);
            call.resolve(JsonValue{{"success", true}});
        }
    } else if (method == "respondToNotification") {
        const auto action = call.getString("actionIdentifier");
        if (!action) {
            call.reject("respondToNotification needs an action identifier");
            return true;
        }
        // The request carries fixed identifier and category strings; only the action identifier
        // comes from the page.
        platform::UNNotificationRequest request;
        request.identifier = "INCOMING_CALL_NOTIFICATION";
        request.content.categoryIdentifier = "INCOMING_CALL";
        answerRefusal(call, parts.notificationCenter->respond(request, *action));
    } else if (method == "quit") {
        const auto& options = call.options();
        // An options value that is not an object is treated like one without a status.
        const auto status = options.is_object() ? options.find("status") : options.end();
        // Only a JSON integer passes: 0 or 3 pass, while 1.5 or "1" reject.
        if (status == options.end() || !status->is_number_integer()) {
            call.reject("quit needs an integer exit status");
            return true;
        }
        // The reply is resolved before the quit hook runs, so the page gets its answer first.
        call.resolve(JsonValue{{"success", true}});
        parts.quit(status->get<int>());
    } else {
        return false;
    }
    return true;
}

// The script does nothing when window.__nativeBridge is absent. Each wrapper packs its arguments
// under the option names perform reads (muted, onHold, digits, step, description,
// actionIdentifier, status), and Object.freeze stops the page from replacing members.
std::string SystemCallScreenService::pageScript() {
    return R"JS((function () {
  'use strict';
  const bridge = window.__nativeBridge;
  if (!bridge) return;
  const call = (method, options) => bridge.call('systemCallScreen', method, options);
  window.systemCallScreen = Object.freeze({
    state: () => call('state', {}),
    answer: (uuid) => call('answer', { uuid }),
    end: (uuid) => call('end', { uuid }),
    setMuted: (muted, uuid) => call('setMuted', { muted, uuid }),
    setHeld: (onHold, uuid) => call('setHeld', { onHold, uuid }),
    playDTMF: (digits, uuid) => call('playDTMF', { digits, uuid }),
    reset: () => call('reset', {}),
    failNextRequest: (description) => call('failNextRequest', { description }),
    failNextIncomingReport: (description) => call('failNextIncomingReport', { description }),
    failAudio: (step, description) => call('failAudio', { step, description }),
    respondToNotification: (actionIdentifier) => call('respondToNotification', { actionIdentifier }),
    quit: (status) => call('quit', { status }),
  });
})();
)JS";
}

}  // namespace linuxhost
