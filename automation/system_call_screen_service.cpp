/*
 * Serves the test page's systemCallScreen object. Each call arrives through perform on the
 * bridge's work queue and is matched by name against one static command table. The matched handler
 * reads the call's options and settles it with resolve or reject. Handlers that act on a call pick
 * it by the uuid option, or else by the simulation's only call. A refusal from the simulation
 * becomes a rejection; no refusal becomes {success: true}. The same table feeds methodTable, where
 * every method is a promise, and pageScript, which generates the page's frozen object. Screenshot
 * and nativeBridge settle from Parts callbacks.
 */
#include "automation/system_call_screen_service.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "call_service/notification_names.h"
#include "platform/queue_check.h"
#include "platform/timeline.h"

namespace automation {
namespace {

using platform::JsonValue;
using platform::ServiceCall;

// The call the options name, or the only live one.
std::optional<platform::UUID> targetCall(const simulation::SimCallSystem& system, ServiceCall& call) {
    // A uuid option wins. A malformed one rejects rather than falling back to the only call.
    // Whenever this returns nullopt, the call is already rejected, so callers must not settle it
    // again.
    if (const auto text = call.getString("uuid")) {
        if (auto uuid = platform::UUID::parse(*text)) return uuid;
        call.reject("'" + *text + "' is not a call UUID");
        return std::nullopt;
    }
    // Without a uuid the simulation's own reason for having no single call becomes the rejection.
    const auto only = system.onlyCall();
    if (!only.uuid) {
        call.reject(only.error);
        return std::nullopt;
    }
    return only.uuid;
}

void answerRefusal(ServiceCall& call, const simulation::ScreenRefusal& refusal) {
    // A set refusal rejects with its text; an empty one resolves.
    if (refusal) {
        call.reject(*refusal);
    } else {
        call.resolve(JsonValue{{"success", true}});
    }
}

}  // namespace

SystemCallScreenService::SystemCallScreenService(Parts parts) : parts(std::move(parts)) {}

platform::ResultObject SystemCallScreenService::describe(const simulation::SimCallSystemState& state) {
    JsonValue calls = JsonValue::array();
    for (const auto& call : state.calls) {
        // A missing handle or caller name becomes JSON null rather than being left out, so every
        // entry carries the same keys.
        calls.push_back({
            {"uuid", call.uuid.uuidString()},
            {"handle", call.handle ? JsonValue(call.handle->value) : JsonValue(nullptr)},
            {"callerName", call.callerName ? JsonValue(*call.callerName) : JsonValue(nullptr)},
            {"direction", simulation::toString(call.direction)},
            {"status", simulation::toString(call.status())},
            {"muted", call.muted},
            {"onHold", call.onHold},
            // Which provider owns the call (1 for the first one made), so a
            // test can tell which registered instance of a service made it.
            {"provider", call.provider},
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

// Every method of the page's object: its name, the positional parameters the
// page's function takes (each becomes the option of that name), and what
// runs it on the bridge's work queue.
struct SystemCallScreenService::Command {
    // This is both the page's method name and the key perform matches.
    const char* name;
    // The order here is the order of the page function's positional arguments.
    std::vector<const char*> parameters;
    void (SystemCallScreenService::*handler)(const std::shared_ptr<ServiceCall>&);
};

const std::vector<SystemCallScreenService::Command>& SystemCallScreenService::commands() {
    // The table's order is the order of the page's methods and of methodTable. Names must be
    // unique, because perform runs the first match.
    static const std::vector<Command> table = {
        {"state", {}, &SystemCallScreenService::state},
        {"answer", {"uuid"}, &SystemCallScreenService::answer},
        {"end", {"uuid"}, &SystemCallScreenService::end},
        {"setMuted", {"muted", "uuid"}, &SystemCallScreenService::setMuted},
        {"setHeld", {"onHold", "uuid"}, &SystemCallScreenService::setHeld},
        {"playDTMF", {"digits", "uuid"}, &SystemCallScreenService::playDTMF},
        {"reset", {}, &SystemCallScreenService::reset},
        {"failNextRequest", {"description"}, &SystemCallScreenService::failNextRequest},
        {"failNextIncomingReport", {"description"}, &SystemCallScreenService::failNextIncomingReport},
        {"failAudio", {"step", "description"}, &SystemCallScreenService::failAudio},
        {"respondToNotification", {"actionIdentifier"}, &SystemCallScreenService::respondToNotification},
        {"screenshot", {}, &SystemCallScreenService::screenshot},
        {"nativeBridge", {}, &SystemCallScreenService::nativeBridge},
        {"timeline", {}, &SystemCallScreenService::timeline},
        {"console", {}, &SystemCallScreenService::console},
        {"mark", {"text"}, &SystemCallScreenService::mark},
        {"quit", {"status"}, &SystemCallScreenService::quit},
    };
    return table;
}

std::vector<platform::ServiceMethod> SystemCallScreenService::methodTable() const {
    std::vector<platform::ServiceMethod> table;
    // Every command is declared as a promise, whatever it does.
    for (const auto& command : commands()) table.push_back({command.name, "promise"});
    return table;
}

bool SystemCallScreenService::perform(const std::string& method, const std::shared_ptr<ServiceCall>& call) {
    // Checks in debug builds that the caller is on the work queue.
    SOFTPHONE_DCHECK_RUN_ON(workQueue());
    for (const auto& command : commands()) {
        // Linear search over the 17 entries. An unknown name returns false and leaves the call
        // unsettled here.
        if (method == command.name) {
            (this->*(command.handler))(call);
            return true;
        }
    }
    return false;
}

void SystemCallScreenService::state(const std::shared_ptr<ServiceCall>& call) {
    call->resolve(describe(parts.callSystem->state()));
}

void SystemCallScreenService::answer(const std::shared_ptr<ServiceCall>& call) {
    if (const auto uuid = targetCall(*parts.callSystem, *call)) answerRefusal(*call, parts.callSystem->answer(*uuid));
}

void SystemCallScreenService::end(const std::shared_ptr<ServiceCall>& call) {
    if (const auto uuid = targetCall(*parts.callSystem, *call)) answerRefusal(*call, parts.callSystem->end(*uuid));
}

void SystemCallScreenService::setMuted(const std::shared_ptr<ServiceCall>& call) {
    const auto muted = call->getBool("muted");
    // The option is checked before the target call, so a bad option rejects even when no call
    // exists.
    if (!muted) {
        call->reject("setMuted needs the Boolean muted");
    } else if (const auto uuid = targetCall(*parts.callSystem, *call)) {
        answerRefusal(*call, parts.callSystem->setMuted(*uuid, *muted));
    }
}

void SystemCallScreenService::setHeld(const std::shared_ptr<ServiceCall>& call) {
    const auto onHold = call->getBool("onHold");
    if (!onHold) {
        call->reject("setHeld needs the Boolean onHold");
    } else if (const auto uuid = targetCall(*parts.callSystem, *call)) {
        answerRefusal(*call, parts.callSystem->setHeld(*uuid, *onHold));
    }
}

void SystemCallScreenService::playDTMF(const std::shared_ptr<ServiceCall>& call) {
    const auto digits = call->getString("digits");
    // An empty string is rejected the same way as a missing one.
    if (!digits || digits->empty()) {
        call->reject("playDTMF needs the digits to play");
    } else if (const auto uuid = targetCall(*parts.callSystem, *call)) {
        answerRefusal(*call, parts.callSystem->playDTMF(*uuid, *digits));
    }
}

void SystemCallScreenService::reset(const std::shared_ptr<ServiceCall>& call) {
    // Resolves unconditionally, because reset reports no refusal.
    parts.callSystem->reset();
    call->resolve(JsonValue{{"success", true}});
}

void SystemCallScreenService::failNextRequest(const std::shared_ptr<ServiceCall>& call) {
    failNext(*call, "failNextRequest", &simulation::SimCallSystem::failNextRequest);
}

void SystemCallScreenService::failNextIncomingReport(const std::shared_ptr<ServiceCall>& call) {
    failNext(*call, "failNextIncomingReport", &simulation::SimCallSystem::failNextIncomingReport);
}

void SystemCallScreenService::failNext(ServiceCall& call, const std::string& method,
                                       void (simulation::SimCallSystem::*fail)(std::string)) {
    const auto description = call.getString("description");
    if (!description) {
        call.reject(method + " needs the error's description");
        return;
    }
    ((*parts.callSystem).*fail)(*description);
    call.resolve(JsonValue{{"success", true}});
}

void SystemCallScreenService::failAudio(const std::shared_ptr<ServiceCall>& call) {
    static const std::map<std::string, simulation::AudioStep> steps = {
        {"category", simulation::AudioStep::category},
        {"preferredInput", simulation::AudioStep::preferredInput},
        {"activate", simulation::AudioStep::activate},
        {"deactivate", simulation::AudioStep::deactivate},
    };
    const auto step = call->getString("step");
    const auto description = call->getString("description");
    // A missing step is treated as an unknown one. The step is checked before the description, so
    // with both wrong the step's message wins.
    const auto found = step ? steps.find(*step) : steps.end();
    if (found == steps.end()) {
        call->reject("failAudio needs a step: category, preferredInput, activate or deactivate");
    } else if (!description) {
        call->reject("failAudio needs the error's description");
    } else {
        parts.audioSession->failNext(found->second, *description);
        call->resolve(JsonValue{{"success", true}});
    }
}

void SystemCallScreenService::respondToNotification(const std::shared_ptr<ServiceCall>& call) {
    const auto action = call->getString("actionIdentifier");
    if (!action) {
        call->reject("respondToNotification needs an action identifier");
        return;
    }
    // Builds a request with the incoming-call identifier and category, as if that notification had
    // been posted. The center's refusal or success settles the call.
    platform::UNNotificationRequest request;
    request.identifier = call_service::notification::incomingCallNotification;
    request.content.categoryIdentifier = call_service::notification::incomingCallCategory;
    answerRefusal(*call, parts.notificationCenter->respond(request, *action));
}

void SystemCallScreenService::screenshot(const std::shared_ptr<ServiceCall>& call) {
    if (!parts.screenshot) {
        call->reject("screenshots are not available here");
        return;
    }
    // The call is held by shared_ptr inside the callback, so it stays alive until the screenshot
    // finishes, on whatever thread that happens.
    parts.screenshot([call](std::optional<std::string> path, std::string problem) {
        if (path) {
            call->resolve(JsonValue{{"success", true}, {"path", *path}});
        } else {
            call->reject("no screenshot: " + problem);
        }
    });
}

// What native code holds for the page: numbers of unanswered calls, held
// replies and waiting uploads, this call and its reply aside.
void SystemCallScreenService::nativeBridge(const std::shared_ptr<ServiceCall>& call) {
    if (!parts.nativeBridge) {
        call->reject("the native channel cannot be read here");
        return;
    }
    parts.nativeBridge([call](platform::ResultObject activity) {
        // The reading counts this very call and its pending reply, so each count that is unsigned
        // and above zero loses one. For example, unansweredCalls 1 and heldReplies 1 both become
        // 0.
        for (const char* ownCount : {"unansweredCalls", "heldReplies"}) {
            auto& count = activity[ownCount];
            if (count.is_number_unsigned() && count.get<std::uint64_t>() > 0) count = count.get<std::uint64_t>() - 1;
        }
        call->resolve(std::move(activity));
    });
}

void SystemCallScreenService::timeline(const std::shared_ptr<ServiceCall>& call) {
    if (!parts.timeline) {
        call->reject("this run keeps no timeline");
        return;
    }
    call->resolve(parts.timeline());
}

void SystemCallScreenService::mark(const std::shared_ptr<ServiceCall>& call) {
    const auto text = call->getString("text");
    if (!text) {
        call->reject("mark needs a text");
        return;
    }
    // The payload is built lazily by the lambda; the text stays in scope while it runs.
    platform::recordOnTimeline(platform::timelinekind::mark, [&] { return JsonValue{{"text", *text}}; });
    call->resolve(JsonValue{{"success", true}});
}

void SystemCallScreenService::console(const std::shared_ptr<ServiceCall>& call) {
    if (!parts.console) {
        call->reject("this run keeps no console lines");
        return;
    }
    call->resolve(parts.console());
}

void SystemCallScreenService::quit(const std::shared_ptr<ServiceCall>& call) {
    const auto& options = call->options();
    // Options that are not an object count as having no status.
    const auto status = options.is_object() ? options.find("status") : options.end();
    // Only a JSON integer passes, so 1.5 is rejected.
    if (status == options.end() || !status->is_number_integer()) {
        call->reject("quit needs an integer exit status");
        return;
    }
    // The call resolves before quit, so the page gets its answer before the program ends.
    call->resolve(JsonValue{{"success", true}});
    parts.quit(status->get<int>());
}

std::string SystemCallScreenService::pageScript() {
    std::string methods;
    for (const auto& command : commands()) {
        std::string parameters;
        std::string options;
        for (const char* parameter : command.parameters) {
            // For setMuted the parameters become "muted, uuid" and the options " muted, uuid". The
            // line is then: setMuted: (muted, uuid) => call('setMuted', { muted, uuid }),. A
            // command with no parameters gives call('state', {}).
            parameters += std::string(parameters.empty() ? "" : ", ") + parameter;
            options += std::string(options.empty() ? " " : ", ") + parameter;
        }
        methods += std::string("    ") + command.name + ": (" + parameters + ") => call('" + command.name + "', {" +
                   options + (options.empty() ? "" : " ") + "}),\n";
    }
    // Without window.__nativeChannel the script returns early and window.systemCallScreen is never
    // defined.
    return R"JS((function () {
  'use strict';
  const bridge = window.__nativeChannel;
  if (!bridge) return;
  const call = (method, options) => bridge.call('systemCallScreen', method, options);
  window.systemCallScreen = Object.freeze({
)JS" + methods + R"JS(  });
})();
)JS";
}

}  // namespace automation
