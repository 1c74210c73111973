// The warnings a run's timeline gives, each from a short script of events
// as the recorder writes them.
#include "timeline/timeline_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::JsonValue;
using timeline::TimelineWarnings;
namespace warningkind = timeline::warningkind;

// A fixed uuid for the call under test. "OTHER", "THIRD", "REFUSED" and "LATER" name other calls,
// and rules only compare them for equality.
const std::string call = "D50457BF-AD2E-427A-B3B4-129A2167F8A6";

// The kind is set after the fields, so it always wins. "uuid" is added only when one is given.
JsonValue event(const std::string& kind, JsonValue fields = JsonValue::object(), const std::string& uuid = "") {
    fields["kind"] = kind;
    if (!uuid.empty()) fields["uuid"] = uuid;
    return fields;
}
// "delivered" appears only as false, and a call marked so is never counted as pending.
JsonValue pageCall(int id, const std::string& method, bool delivered = true) {
    JsonValue fields = {{"id", id}, {"service", "CallService"}, {"method", method}};
    if (!delivered) fields["delivered"] = false;
    return event("page.call", fields);
}
// Every answer resolves, which is enough to clear its call from what is pending.
JsonValue pageAnswer(int id) { return event("page.answer", {{"id", id}, {"resolved", true}}); }
JsonValue action(const std::string& name, int attempt, const std::string& outcome) {
    return event("action", {{"action", name}, {"attempt", attempt}, {"outcome", outcome}});
}
JsonValue provider(const std::string& what, const std::string& uuid = "") {
    return event("provider.event", {{"event", what}}, uuid);
}
// The outcome defaults to accepted. A call reported with any other outcome, such as "failed:
// busy", is one the case expects no follow-up for.
JsonValue incomingReported(const std::string& uuid, const std::string& outcome = "accepted") {
    return event("system.report", {{"report", "reportNewIncomingCall"}, {"outcome", outcome}}, uuid);
}
JsonValue notificationResponse(const std::string& chosen) {
    return event("notification.response", {{"actionIdentifier", chosen}});
}
// The uri is fixed and reappears in the pending-call message.
JsonValue document(const std::string& change) {
    return event("document", {{"event", change}, {"uri", "app://bundle/index.html"}});
}

struct Case {
    const char* name;
    std::vector<JsonValue> events;
    // The kinds of the warnings, in order, and a part of each message.
    std::vector<std::pair<std::string, std::string>> expected;
};

// Given up at attempt 5 reads "after 6 attempts", and at attempt 0 "1 attempt". A missing handler
// or stale drop gives no warning. For pending calls, the undelivered call and answered call 2 are
// left out; method names are listed once each in sorted order, with the count, per document; and
// call 5, made after the reload, is reported when the navigation comes.
TEST(TimelineWarnings, EachRuleFindsWhatWentWrongAndNothingElse) {
    // Audio that arrives only after the end does not count, and a reset ends a started call. An
    // echo is warned about once per request, and not once its answer has come. A notification
    // answer or decline needs a later answer or end of that same call, since another call's end
    // does not count. A dismissal, or an answer after the call was already answered, refused or
    // reset, needs none. Anything unreadable is passed over.
    const std::vector<Case> cases = {
        {"a clean incoming call",
         {document("load"), pageCall(1, "showIncomingCallNotification"), pageAnswer(1),
          provider("performAnswerCallAction", call), provider("didActivateAudioSession"),
          action("ANSWER_CALL", 0, "delivered"), provider("performEndCallAction", call)},
         {}},
        {"an action given up after the sixth attempt",
         {action("ANSWER_CALL", 0, "handler missing"), action("ANSWER_CALL", 4, "handler missing"),
          action("ANSWER_CALL", 5, "given up"), action("HANGUP", 0, "dropped as stale")},
         {{warningkind::actionGivenUp, "ANSWER_CALL was given up after 6 attempts"}}},
        {"calls pending when the document went away, by method",
         {document("load"), pageCall(1, "saveRecording"), pageCall(2, "isServiceRunning"),
          pageCall(3, "isServiceRunning"), pageCall(4, "nothing", false), pageAnswer(2), document("reload"),
          pageCall(5, "isServiceRunning"), document("navigation")},
         {{warningkind::pendingWhenDocumentWent,
           "2 call(s) were still pending when the document went away (reload of app://bundle/index.html): "
           "CallService.isServiceRunning, CallService.saveRecording"},
          {warningkind::pendingWhenDocumentWent, "1 call(s) were still pending"}}},
        {"calls answered before the next document are not pending",
         {document("load"), pageCall(1, "isServiceRunning"), pageAnswer(1), document("reload")},
         {}},
        {"an answered call whose audio never came",
         {provider("performAnswerCallAction", call), provider("performEndCallAction", call),
          provider("didActivateAudioSession")},
         {{warningkind::audioNeverActivated, "the call " + call + " was answered but its audio session was never"}}},
        {"a started call whose audio never came, and a reset ends it",
         {provider("performStartCallAction", call), provider("providerDidReset"), provider("didActivateAudioSession")},
         {{warningkind::audioNeverActivated, "was started but"}}},
        {"an action echoing the page's own request in flight, once per request",
         {pageCall(7, "setCallMuted"), action("MUTE_CALL", 0, "delivered"), action("MUTE_CALL", 0, "delivered"),
          pageAnswer(7), action("UNMUTE_CALL", 0, "delivered"), pageCall(8, "setCallHeld"), pageAnswer(8),
          action("HOLD_CALL", 0, "delivered")},
         {{warningkind::actionEchoed, "MUTE_CALL reached the page while its own CallService.setCallMuted was still in "
                                      "flight"}}},
        {"an action given up at its only attempt",
         {action("DECLINE_CALL", 0, "given up")},
         {{warningkind::actionGivenUp, "DECLINE_CALL was given up after 1 attempt:"}}},
        {"an answer on a notification the web app never followed up",
         {incomingReported(call), notificationResponse("ANSWER_CALL"), action("ANSWER_CALL", 0, "delivered")},
         {{warningkind::notificationNotFollowedUp,
           "the incoming call " + call + " was answered on a notification (ANSWER_CALL) but the system's call was "
           "then neither connected (reportCallConnected) nor ended"}}},
        {"a decline on a notification the web app never followed up, the other call ended",
         {incomingReported(call), incomingReported("OTHER"), notificationResponse("DECLINE_CALL"),
          event("system.report", {{"report", "reportCallEnded"}}, "OTHER")},
         {{warningkind::notificationNotFollowedUp, "was declined on a notification (DECLINE_CALL)"}}},
        {"an answer on a notification, connected; a decline, ended; a dismissal, nothing to follow",
         {incomingReported(call), notificationResponse("ANSWER_CALL"), provider("performAnswerCallAction", call),
          provider("didActivateAudioSession"), provider("performEndCallAction", call), incomingReported("OTHER"),
          notificationResponse("DECLINE_CALL"), provider("performEndCallAction", "OTHER"), incomingReported("THIRD"),
          notificationResponse("UNNotificationDismissActionIdentifier")},
         {}},
        {"an answer on a notification after the call was answered, refused or reset",
         {incomingReported(call), provider("performAnswerCallAction", call), provider("didActivateAudioSession"),
          incomingReported("REFUSED", "failed: busy"), notificationResponse("ANSWER_CALL"), incomingReported("LATER"),
          provider("providerDidReset"), notificationResponse("ANSWER_CALL")},
         {}},
        {"what it cannot read is passed over",
         {JsonValue("not an object"), event("page.call", {{"id", "x"}}), event("unknown.kind"),
          event("page.answer", {{"id", -1}})},
         {}},
    };
    for (const auto& test : cases) {
        TimelineWarnings warnings;
        // A fresh set of rules for each case, fed the events in the listed order.
        for (const auto& e : test.events) warnings.observe(e);
        const auto found = warnings.warnings();
        // The count must match before the messages are compared pairwise.
        ASSERT_EQ(found.size(), test.expected.size()) << test.name;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, test.expected[i].first) << test.name;
            // Only a part of each message is checked, so the rest of its wording may change.
            EXPECT_NE(found[i].message.find(test.expected[i].second), std::string::npos)
                << test.name << ": " << found[i].message;
        }
    }
}

}  // namespace
