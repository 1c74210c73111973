#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/call_kit_types.h"
#include "platform/uuid.h"

namespace simulation {

// How much of its history the simulated phone keeps: the latest actions,
// audio session calls and ended calls. A run of thousands of calls must not
// grow with every one of them.
inline constexpr std::size_t keptHistory = 100;

// Appends `record` to a history that keeps only the latest keptHistory.
template <typename Record>
void appendToKept(std::vector<Record>& history, Record record) {
    history.push_back(std::move(record));
    if (history.size() > keptHistory) history.erase(history.begin());
}

enum class ActionKind { start, answer, end, setHeld, setMuted, playDTMF };
// Who asked for the action: the app through a call controller, or the user on
// the call screen.
enum class ActionOrigin { request, user };
enum class ActionOutcome { pending, fulfilled, failed };

const char* toString(ActionKind kind);
const char* toString(ActionOutcome outcome);

// The action's type as the platform names it ("CXAnswerCallAction"), for the timeline.
const char* actionTypeName(const platform::CXAction& action);

// One action the system handed to a provider's delegate.
struct ActionRecord {
    ActionKind kind = ActionKind::start;
    ActionOrigin origin = ActionOrigin::request;
    platform::UUID call;
    int provider = 0;
    std::optional<platform::CXHandle> handle;  // start
    std::optional<bool> value;                 // setHeld: on hold; setMuted: muted
    std::string digits;                        // playDTMF
    ActionOutcome outcome = ActionOutcome::pending;
};

}  // namespace simulation
