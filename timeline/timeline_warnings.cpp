/*
 * Derives warnings about a run from its timeline events. The events arrive one at a time, in
 * recorded order, through observe: either as an event object read back from a file, or as the
 * recorder's kind, call uuid and fields. State carried between events tracks page calls awaiting
 * answers, incoming calls ringing with their notification choices, and calls that need an audio
 * session. Warnings that show as events happen go into found at once. Those about notification
 * choices never followed up, and audio never activated, are worked out in warnings() from the
 * state at that moment.
 */
#include "timeline/timeline_warnings.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "call_service/notification_names.h"
#include "call_service/web_actions.h"
#include "platform/timeline.h"

namespace timeline {
namespace {

using platform::JsonValue;

// A missing or non-string field reads as the empty string.
std::string text(const JsonValue& event, const char* name) {
    const auto found = event.find(name);
    return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only a non-negative integer counts: "id": -3 or "id": "7" gives nothing, so the checks that need
// the number pass such an event over.
std::optional<std::uint64_t> number(const JsonValue& event, const char* name) {
    const auto found = event.find(name);
    if (found == event.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0) return std::nullopt;
    return found->get<std::uint64_t>();
}

// The page's own request that an action would answer, by the action's name.
const char* requestEchoedBy(const std::string& action) {
    using namespace call_service::webaction;
    if (action == muteCall || action == unmuteCall) return "setCallMuted";
    if (action == holdCall || action == unholdCall) return "setCallHeld";
    if (action == hangup || action == declineCall) return "stopCall";
    return nullptr;
}

}  // namespace

// For an event read back from a file, its kind and uuid come from its own fields.
void TimelineWarnings::observe(const JsonValue& event) {
    if (!event.is_object()) return;
    observe(text(event, "kind"), text(event, "uuid"), event);
}

void TimelineWarnings::observe(std::string_view kind, const std::string& uuid, const JsonValue& event) {
    if (!event.is_object()) return;

    if (kind == platform::timelinekind::pageCall) {
        const auto id = number(event, "id");
        const auto delivered = event.find("delivered");
        // A page call stays open until an answer with the same id arrives. One whose delivered is
        // anything but absent, null or true is not tracked.
        if (id && (delivered == event.end() || delivered->is_null() || *delivered == true)) {
            openCalls[*id] = {text(event, "service"), text(event, "method")};
        }
    } else if (kind == platform::timelinekind::pageAnswer) {
        if (const auto id = number(event, "id")) openCalls.erase(*id);
    } else if (kind == platform::timelinekind::document) {
        // The first document has nothing before it; every later one replaces one.
        if (documentSeen && !openCalls.empty()) {
            // Open calls are grouped by service.method in name order. Two open a.b calls and one
            // c.d give "3 call(s) ... : a.b ×2, c.d", and clearing them afterwards reports each
            // call once.
            std::map<std::string, int> byMethod;
            for (const auto& [id, call] : openCalls) ++byMethod[call.service + "." + call.method];
            std::string list;
            for (const auto& [name, count] : byMethod) {
                list += (list.empty() ? "" : ", ") + name + (count > 1 ? " ×" + std::to_string(count) : "");
            }
            found.push_back({warningkind::pendingWhenDocumentWent,
                             std::to_string(openCalls.size()) + " call(s) were still pending when the document went away (" +
                                 text(event, "event") + " of " + text(event, "uri") + "): " + list +
                                 "; their answers never reached a page",
                             std::nullopt});
            openCalls.clear();
        }
        documentSeen = true;
    } else if (kind == platform::timelinekind::action) {
        const std::string action = text(event, "action");
        const std::string outcome = text(event, "outcome");
        if (outcome == platform::actionoutcome::givenUp) {
            // attempt counts from zero: attempt 2 gives "3 attempts", and a missing attempt gives
            // "1 attempt".
            const auto attempts = number(event, "attempt").value_or(0) + 1;
            found.push_back({warningkind::actionGivenUp,
                             action + " was given up after " + std::to_string(attempts) +
                                 (attempts == 1 ? " attempt" : " attempts") +
                                 ": window.handleNotificationAction was never there to take it",
                             std::nullopt});
        }
        if (outcome == platform::actionoutcome::delivered) {
            if (const char* request = requestEchoedBy(action)) {
                for (const auto& [id, call] : openCalls) {
                    // Only the method is matched. echoes holds each (action, page call id) pair
                    // already reported, so a repeated delivered action warns once for each open
                    // call.
                    if (call.method != request || !echoes.insert({action, id}).second) continue;
                    found.push_back({warningkind::actionEchoed,
                                     action + " reached the page while its own " + call.service + "." + call.method +
                                         " was still in flight: a handler that acts on it does the same thing twice",
                                     std::nullopt});
                }
            }
        }
    } else if (kind == platform::timelinekind::notificationResponse) {
        const std::string chosen = text(event, "actionIdentifier");
        if (chosen == call_service::notification::answerAction || chosen == call_service::notification::declineAction) {
            for (const auto& call : ringing) {
                // Every call ringing at that moment takes the choice, but keeps the first one it
                // got. The counter orders these choices for warnings().
                if (!notificationAnswered.count(call)) notificationAnswered[call] = {notificationAnswers++, chosen};
            }
        }
    } else if (kind == platform::timelinekind::systemReport && text(event, "report") == "reportNewIncomingCall") {
        // Only accepted reports that carry a call uuid start ringing.
        if (!uuid.empty() && text(event, "outcome") == "accepted") ringing.insert(uuid);
    } else if (kind == platform::timelinekind::providerEvent) {
        const std::string what = text(event, "event");
        // Answering or ending the call in the provider, or reportCallEnded below, clears its
        // ringing and its notification choice, so no follow-up warning remains for it.
        if (what == "performAnswerCallAction" || what == "performEndCallAction") settleIncoming(uuid);
        if (what == "providerDidReset") {
            ringing.clear();
            notificationAnswered.clear();
        }
        // A call's need for audio is noted once, with its order, on the first answer or start
        // action for it.
        if (what == "performAnswerCallAction" && !uuid.empty() && !audioNeeds.count(uuid)) {
            audioNeeds[uuid] = {"answered", audioNeedCount++};
        } else if (what == "performStartCallAction" && !uuid.empty() && !audioNeeds.count(uuid)) {
            audioNeeds[uuid] = {"started", audioNeedCount++};
        } else if (what == "didActivateAudioSession") {
            for (auto& [call, need] : audioNeeds) {
                if (!need.ended) need.activated = true;
            }
        } else if (what == "performEndCallAction") {
            endCall(uuid);
        } else if (what == "providerDidReset") {
            // A reset ends every need. Those already activated are dropped; the rest stay, marked
            // ended, to be warned about.
            for (auto need = audioNeeds.begin(); need != audioNeeds.end();) {
                need->second.ended = true;
                need = need->second.activated ? audioNeeds.erase(need) : std::next(need);
            }
        }
    } else if (kind == platform::timelinekind::systemReport && text(event, "report") == "reportCallEnded") {
        endCall(uuid);
        settleIncoming(uuid);
    }
}

void TimelineWarnings::settleIncoming(const std::string& uuid) {
    ringing.erase(uuid);
    notificationAnswered.erase(uuid);
}

// Once a need is marked ended, a later didActivateAudioSession no longer counts for it.
void TimelineWarnings::endCall(const std::string& uuid) {
    const auto need = audioNeeds.find(uuid);
    if (need == audioNeeds.end()) return;
    // A call that had its audio is done with; one that did not is a warning to keep.
    if (need->second.activated) audioNeeds.erase(need);
    else need->second.ended = true;
}

std::vector<TimelineWarning> TimelineWarnings::warnings() const {
    // Warnings come in this order: those found as events came, then notification choices not
    // followed up, in the order they were made, then silent calls, in the order their need was
    // noted.
    std::vector<TimelineWarning> all = found;
    std::vector<std::pair<std::size_t, const std::string*>> silent;
    for (const auto& [uuid, need] : audioNeeds) {
        if (!need.activated) silent.emplace_back(need.order, &uuid);
    }
    std::sort(silent.begin(), silent.end());
    std::vector<std::pair<std::size_t, const std::string*>> unanswered;
    // Pointers to the maps' keys stay valid because nothing here changes the maps, and the unique
    // order numbers decide each sort.
    for (const auto& [uuid, answer] : notificationAnswered) unanswered.emplace_back(answer.first, &uuid);
    std::sort(unanswered.begin(), unanswered.end());
    for (const auto& [order, uuid] : unanswered) {
        const std::string& chosen = notificationAnswered.at(*uuid).second;
        const bool answered = chosen == call_service::notification::answerAction;
        all.push_back({warningkind::notificationNotFollowedUp,
                       "the incoming call " + *uuid + " was " + (answered ? "answered" : "declined") +
                           " on a notification (" + chosen +
                           ") but the system's call was then neither connected (reportCallConnected) nor ended: "
                           "the web app must " +
                           (answered ? "connect it with reportCallConnected() or end it"
                                     : "end it with dismissIncomingCallNotification()"),
                       *uuid});
    }
    for (const auto& [order, uuid] : silent) {
        all.push_back({warningkind::audioNeverActivated,
                       "the call " + *uuid + " was " + audioNeeds.at(*uuid).how +
                           " but its audio session was never activated: media started for it stays silent",
                       *uuid});
    }
    return all;
}

}  // namespace timeline
