#pragma once

#include <array>

// The names of the actions the web application's handler receives.
namespace call_service::webaction {

inline constexpr const char* answerCall = "ANSWER_CALL";
inline constexpr const char* hangup = "HANGUP";
inline constexpr const char* declineCall = "DECLINE_CALL";
inline constexpr const char* holdCall = "HOLD_CALL";
inline constexpr const char* unholdCall = "UNHOLD_CALL";
inline constexpr const char* muteCall = "MUTE_CALL";
inline constexpr const char* unmuteCall = "UNMUTE_CALL";
inline constexpr const char* playDTMF = "PLAY_DTMF";
inline constexpr const char* audioSessionActivated = "AUDIO_SESSION_ACTIVATED";
inline constexpr const char* audioSessionDeactivated = "AUDIO_SESSION_DEACTIVATED";

// Every name above: the web app's declarations are checked against this list.
inline constexpr std::array all = {answerCall, hangup, declineCall, holdCall, unholdCall,
                                   muteCall, unmuteCall, playDTMF, audioSessionActivated, audioSessionDeactivated};

}  // namespace call_service::webaction
