#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_session.h"
#include "platform/mutex.h"

namespace simulation {

// The setters of the session, as steps that can be made to fail.
enum class AudioStep { category, preferredInput, activate, deactivate };

const char* toString(AudioStep step);

// One call the app made to the session, whether it succeeded or not.
struct AudioSessionCall {
    AudioStep step = AudioStep::category;
    std::string category;                // category step
    std::string mode;                    // category step
    unsigned options = 0;                // category options, or the activation options
    std::optional<std::string> inputUid; // preferredInput step; empty means "no preference"
    bool failed = false;
    friend bool operator==(const AudioSessionCall&, const AudioSessionCall&) = default;
};

struct AudioSessionState {
    std::string category = platform::AVAudioSessionCategorySoloAmbient;
    std::string mode = platform::AVAudioSessionModeDefault;
    unsigned options = 0;
    std::optional<platform::AVAudioSessionPortDescription> preferredInput;
    bool active = false;        // the app's own activation
    bool systemActive = false;  // the call service has activated it for a call
};

// The process's audio session on the simulated phone. Thread-safe.
class SimAudioSession final : public platform::AVAudioSession {
public:
    std::optional<platform::Error> setCategory(const std::string& category, const std::string& mode,
                                               unsigned options) override;
    std::optional<platform::Error> setPreferredInput(
        const std::optional<platform::AVAudioSessionPortDescription>& input) override;
    std::optional<platform::Error> setActive(bool active, unsigned options) override;

    std::string category() const override;
    std::string mode() const override;
    unsigned categoryOptions() const override;
    std::optional<platform::AVAudioSessionPortDescription> preferredInput() const override;

    // The next call of that step fails with `description` and changes nothing.
    void failNext(AudioStep step, std::string description);

    AudioSessionState state() const;
    std::vector<AudioSessionCall> calls() const;

    // Set by the call service, which reports its own changes; does not call
    // the change hook.
    void setSystemActive(bool active);
    bool systemActive() const;

    // Called after every call of a setter, on the caller's thread, without any
    // lock held. Set it before the session is shared.
    void setChangeHook(std::function<void()> hook);

private:
    // Logs `call`; answers the error queued for its step, if any, and
    // otherwise applies the change to the state under the lock.
    std::optional<platform::Error> attempt(AudioSessionCall call, const std::function<void(AudioSessionState&)>& apply);
    static void recordOnTimeline(const AudioSessionCall& call, const std::optional<platform::Error>& error);

    mutable platform::Mutex mutex;
    AudioSessionState current GUARDED_BY(mutex);
    std::vector<AudioSessionCall> log GUARDED_BY(mutex);
    std::map<AudioStep, std::string> faults GUARDED_BY(mutex);
    std::function<void()> changeHook GUARDED_BY(mutex);
};

}  // namespace simulation
