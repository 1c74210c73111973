#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/json.h"
#include "platform/platform.h"
#include "platform/uuid.h"

namespace platform {

// The kinds of event, each with its fields. Every event also has "t" (its
// time in microseconds since the run began), "queue" (the queue it happened
// on) and, for events about one call, "uuid". An event that takes a while is
// stamped when it began and has "ended" too (microseconds, the same clock);
// it is written when it ends, so a reader puts the lines in order of "t".
namespace timelinekind {
// The page calls native code: {id, service, method, options: {name: {type, length?}}}
// (never an option's value), and "delivered": false when no service takes it.
inline constexpr std::string_view pageCall = "page.call";
// The answer to a delivered call: {id, service, method, resolved, message?
// (rejected), value? (a Boolean or short string answered), ms}.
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
// One attempt to deliver an action to the page: {action, attempt, outcome
// (below), via? ("notification" for the one-shot delivery of a notification's
// answer)}, stamped when the evaluation began, "ended" when the handler returned.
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
// A test's own step (systemCallScreen.mark): {text}.
inline constexpr std::string_view mark = "mark";
// Written last: {warnings: [{kind, message, uuid?}]}.
inline constexpr std::string_view summary = "summary";
}  // namespace timelinekind

// How an attempt to deliver an action to the page ended.
namespace actionoutcome {
inline constexpr std::string_view delivered = "delivered";
// window.handleNotificationAction was not there; another attempt follows.
inline constexpr std::string_view handlerMissing = "handler missing";
inline constexpr std::string_view evaluationError = "evaluation error";
// The handler was still missing at the last attempt (the only one, for a
// notification's answer).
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
    // The same for an event that `began` earlier and ends now (see above).
    virtual void recordSpan(std::string_view kind, JsonValue fields, const std::optional<UUID>& uuid,
                            std::chrono::steady_clock::time_point began) {
        (void)began;
        record(kind, std::move(fields), uuid);
    }
};

// Records an event when the run keeps a timeline; `makeFields` is called only
// then, so a run without one spends a pointer test and nothing else.
template <class MakeFields>
void recordOnTimeline(std::string_view kind, MakeFields&& makeFields, const std::optional<UUID>& uuid = std::nullopt) {
    if (Timeline* timeline = services().timeline) timeline->record(kind, std::forward<MakeFields>(makeFields)(), uuid);
}

// The same for an event that began at `began` and ends now.
template <class MakeFields>
void recordSpanOnTimeline(std::chrono::steady_clock::time_point began, std::string_view kind, MakeFields&& makeFields,
                          const std::optional<UUID>& uuid = std::nullopt) {
    if (Timeline* timeline = services().timeline) {
        timeline->recordSpan(kind, std::forward<MakeFields>(makeFields)(), uuid, began);
    }
}

}  // namespace platform
