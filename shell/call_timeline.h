#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/json.h"
#include "shell/web_bridge_impl.h"

namespace shell {

// The page's calls on the run's timeline (platform/timeline.h), from any thread.

// The shape of a call's options: each member's type and, for strings, arrays
// and objects, its length; never a value, so no recording's contents.
platform::JsonValue describeOptions(const platform::JsonValue& options);

// What of an answer is small enough to show beside its arrow: the answer
// itself when it is a Boolean or a short string, or an object's members that
// are; never a recording, a data URL or a long text.
inline constexpr std::size_t smallAnswerBytes = 40;
platform::JsonValue smallAnswerValues(const platform::JsonValue& result);

// Records the call `id` as it arrives; `delivered` is false when no service takes it.
void recordCall(std::uint64_t id, const IncomingCall& call, bool delivered);

// Records the answer to call `id`, made `since` the call arrived.
void recordAnswer(std::uint64_t id, const std::string& service, const std::string& method, const CallAnswer& answer,
                  std::chrono::steady_clock::time_point since);

}  // namespace shell
