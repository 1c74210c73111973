#pragma once

#include <optional>
#include <string>

#include "platform/error.h"

namespace platform {

inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* AVAudioSessionModeDefault = "AVAudioSessionModeDefault";
inline constexpr const char* AVAudioSessionModeVoiceChat = "AVAudioSessionModeVoiceChat";

// Category options, as the platform's bit values.
enum AVAudioSessionCategoryOptions : unsigned {
    AVAudioSessionCategoryOptionMixWithOthers = 1,
    AVAudioSessionCategoryOptionDuckOthers = 2,
    AVAudioSessionCategoryOptionAllowBluetooth = 4,
    AVAudioSessionCategoryOptionDefaultToSpeaker = 8,
    AVAudioSessionCategoryOptionAllowBluetoothA2DP = 32,
    AVAudioSessionCategoryOptionAllowAirPlay = 64,
};

enum AVAudioSessionSetActiveOptions : unsigned {
    AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation = 1,
};

// An audio input port; the service only ever asks for "none" (no preference).
struct AVAudioSessionPortDescription {
    std::string portType;
    std::string portName;
    std::string uid;
};

// The process's audio session. Each setter answers with the error that made it
// fail, or nothing on success.
class AVAudioSession {
public:
    virtual ~AVAudioSession() = default;

    virtual std::optional<Error> setCategory(const std::string& category, const std::string& mode, unsigned options) = 0;
    virtual std::optional<Error> setPreferredInput(const std::optional<AVAudioSessionPortDescription>& input) = 0;
    virtual std::optional<Error> setActive(bool active, unsigned options) = 0;

    virtual std::string category() const = 0;
    virtual std::string mode() const = 0;
    virtual unsigned categoryOptions() const = 0;
    virtual std::optional<AVAudioSessionPortDescription> preferredInput() const = 0;
};

}  // namespace platform
