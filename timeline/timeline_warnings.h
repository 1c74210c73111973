#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace timeline {

// Something in a run that a web developer wants to hear of.
struct TimelineWarning {
    std::string kind;
    std::string message;
    std::optional<std::string> uuid;

    friend bool operator==(const TimelineWarning&, const TimelineWarning&) = default;
};

namespace warningkind {
inline constexpr const char* actionGivenUp = "action given up";
inline constexpr const char* pendingWhenDocumentWent = "pending when the document went away";
inline constexpr const char* audioNeverActivated = "audio session never activated";
inline constexpr const char* actionEchoed = "action echoed";
inline constexpr const char* notificationNotFollowedUp = "notification answer not followed up";
}  // namespace warningkind

// Reads a run's events as they are recorded (each a timeline line, as
// platform/timeline.h describes it) and finds what went wrong in the order
// of things: actions given up, calls left pending when their document went
// away, calls whose audio session never became active, actions that echo
// the page's own request while it is in flight, and incoming calls answered
// or declined on a notification that the system then neither connected nor
// ended. Not thread-safe.
class TimelineWarnings {
public:
    // One event: its kind, its call's UUID (empty for none) and its fields.
    void observe(std::string_view kind, const std::string& uuid, const platform::JsonValue& fields);
    // The same, from the event's line as written.
    void observe(const platform::JsonValue& event);
    // The warnings so far, with the calls still short of audio at this point.
    std::vector<TimelineWarning> warnings() const;

private:
    struct PageCall {
        std::string service;
        std::string method;
    };
    struct AudioNeed {
        std::string how;  // "answered" or "started"
        std::size_t order = 0;
        bool activated = false;
        bool ended = false;
    };
    void endCall(const std::string& uuid);
    // Done with an incoming call on the system: connected or ended.
    void settleIncoming(const std::string& uuid);

    std::vector<TimelineWarning> found;
    std::map<std::uint64_t, PageCall> openCalls;
    bool documentSeen = false;
    // The calls that need audio, until they end with it; those that end
    // without it stay, as warnings.
    std::map<std::string, AudioNeed> audioNeeds;
    std::size_t audioNeedCount = 0;
    std::set<std::pair<std::string, std::uint64_t>> echoes;
    // Incoming calls still ringing on the system, and those of them a
    // notification was answered on (by the action chosen), in that order.
    std::set<std::string> ringing;
    std::map<std::string, std::pair<std::size_t, std::string>> notificationAnswered;
    std::size_t notificationAnswers = 0;
};

}  // namespace timeline
