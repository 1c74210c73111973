#pragma once

#include "call_service/web_actions.h"

// The incoming-call notification's vocabulary: the category the application
// delegate registers with its two actions, and the identifier of the
// notification the service withdraws. A chosen action reaches the web
// application under its own identifier, so the actions are web actions.
namespace call_service::notification {

inline constexpr const char* incomingCallCategory = "INCOMING_CALL";
inline constexpr const char* incomingCallNotification = "INCOMING_CALL_NOTIFICATION";
inline constexpr const char* answerAction = webaction::answerCall;
inline constexpr const char* declineAction = webaction::declineCall;

}  // namespace call_service::notification
