#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "platform/json.h"
#include "platform/platform.h"
#include "platform/uuid.h"

namespace platform {

// The kinds of event, each with its fields. Every event also has "t" (its
// time in microseconds since the run began), "queue" (the queue it happened
// on) and, for events about one call, "uuid".
namespace timelinekind {
// The page calls native code: {id, service, method, options: {name: {type, length?}}}
// (never an option's value), and "delivered": false when no service takes it.
inline constexpr std::string_view pageCall = "page.call";
// The answer to a delivered call: {id, service, method, resolved, message? (rejected), ms}.
inline constexpr std::string_view pageAnswer = "page.answer";
// The app asks the system call screen: {request (the transaction's actions), outcome}.
inline constexpr std::string_view systemRequest = "system.request";
// The app reports to the system call screen: {report, outcome}.
inline constexpr std::string_view systemReport = "system.report";
// The system calls the app's provider delegate: {event}, when it reaches the delegate.
inline constexpr std::string_view providerEvent = "provider.event";
// The audio session: {change ("setCategory", "setActive", "activated",
// "deactivated"), category?, mode?, active?, outcome?}.
inline constexpr std::string_view audio = "audio";
// One attempt to deliver an action to the page: {action, attempt, outcome (below)}.
inline constexpr std::string_view action = "action";
// The user answered a notification: {actionIdentifier}.
inline constexpr std::string_view notificationResponse = "notification.response";
// The web view's document: {event ("load", "reload", "navigation"), uri}.
inline constexpr std::string_view document = "document";
// The web app's console logged a line: {level ("log", "info", "warn",
// "error", "debug"), line}.
inline constexpr std::string_view console = "console";
// The program answered a page's dialog for want of anyone to: {dialog
// ("alert", "confirm", "prompt", "beforeunload"), message? (cut), answer
// ("dismissed", "false", "null", "leave")}.
inline constexpr std::string_view dialog = "dialog";
// Written last: {warnings: [{kind, message, uuid?}]}.
inline constexpr std::string_view summary = "summary";
}  // namespace timelinekind

// How an attempt to deliver an action to the page ended.
namespace actionoutcome {
inline constexpr std::string_view delivered = "delivered";
// window.handleNotificationAction was not there; another attempt follows.
inline constexpr std::string_view handlerMissing = "handler missing";
inline constexpr std::string_view evaluationError = "evaluation error";
// The handler was still missing at the last attempt.
inline constexpr std::string_view givenUp = "given up";
// No longer wanted when its turn came (an activation after the deactivation).
inline constexpr std::string_view droppedAsStale = "dropped as stale";
}  // namespace actionoutcome

// The run's call timeline: what the page asked, what the phone's services
// did and told, in order, for the developer to read after the run.
class Timeline {
public:
    virtual ~Timeline() = default;

    // From any thread. `fields` is an object; the timeline adds the time, the
    // queue the caller runs on and `uuid`, the call the event concerns.
    virtual void record(std::string_view kind, JsonValue fields, const std::optional<UUID>& uuid) = 0;
};

// Records an event when the run keeps a timeline; `makeFields` is called only
// then, so a run without one spends a pointer test and nothing else.
template <class MakeFields>
void recordOnTimeline(std::string_view kind, MakeFields&& makeFields, const std::optional<UUID>& uuid = std::nullopt) {
    if (Timeline* timeline = services().timeline) timeline->record(kind, std::forward<MakeFields>(makeFields)(), uuid);
}

}  // namespace platform
