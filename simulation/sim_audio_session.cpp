/*
 * Simulates the process's audio session. Each setter builds an AudioSessionCall and goes through
 * attempt, which works under one lock. It either uses up a failure queued by failNext for that
 * step, or applies the change to the current state. It then records the call on the timeline and
 * in the kept log. The change hook is copied under the lock and run after the lock is released, so
 * the hook can call the session's getters. setSystemActive is the call service's own path: it
 * changes the state without a log entry and without the hook.
 */
#include "simulation/sim_audio_session.h"

#include <utility>

#include "platform/timeline.h"
#include "simulation/sim_action_log.h"

namespace simulation {
namespace {

// The error domain of every refusal; the code comes from codeFor.
constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

// The session's own status codes for each kind of refusal (four-character codes).
long codeFor(AudioStep step) {
    // Each step has a single code; the error pairs it with the description given to failNext.
    switch (step) {
        case AudioStep::category: return 560161140;        // '!cat' incompatible category
        case AudioStep::preferredInput: return -50;        // bad parameter
        case AudioStep::activate: return 560557684;        // '!int' cannot interrupt others
        case AudioStep::deactivate: return 560030580;      // '!act' session busy
    }
    // Reached only by a value outside the enum.
    return 0;
}

}  // namespace

const char* toString(AudioStep step) {
    switch (step) {
        case AudioStep::category: return "category";
        case AudioStep::preferredInput: return "preferredInput";
        case AudioStep::activate: return "activate";
        case AudioStep::deactivate: return "deactivate";
    }
    return "unknown";
}

// Under the session's lock, so that the timeline has the changes in the order they were made.
void SimAudioSession::recordOnTimeline(const AudioSessionCall& call, const std::optional<platform::Error>& error) {
    // Each setter gives one entry with a "change" name and its parameters; activate and deactivate
    // share "setActive". "outcome" is "done", or "failed: " followed by the error's description.
    platform::recordOnTimeline(platform::timelinekind::audio, [&] {
        platform::JsonValue fields;
        switch (call.step) {
            case AudioStep::category:
                fields = {{"change", "setCategory"}, {"category", call.category}, {"mode", call.mode}};
                break;
            case AudioStep::preferredInput:
                // A call with no preferred input is recorded as an empty string.
                fields = {{"change", "setPreferredInput"}, {"input", call.inputUid ? *call.inputUid : ""}};
                break;
            case AudioStep::activate:
            case AudioStep::deactivate:
                fields = {{"change", "setActive"}, {"active", call.step == AudioStep::activate}};
                break;
        }
        fields["outcome"] = error ? "failed: " + error->localizedDescription : std::string("done");
        return fields;
    });
}

std::optional<platform::Error> SimAudioSession::attempt(AudioSessionCall call,
                                                        const std::function<void(AudioSessionState&)>& apply) {
    std::optional<platform::Error> error;
    std::function<void()> hook;
    {
        platform::MutexLock lock(mutex);
        // A queued failure is used once: it is erased here, so the next call of the same step
        // succeeds unless failNext is called again. The state stays unchanged on failure.
        if (auto fault = faults.find(call.step); fault != faults.end()) {
            error = platform::Error{NSOSStatusErrorDomain, codeFor(call.step), std::move(fault->second)};
            faults.erase(fault);
        } else {
            apply(current);
        }
        // The call is logged whether or not it failed, with `failed` set to match.
        call.failed = error.has_value();
        recordOnTimeline(call, error);
        // The log keeps the latest keptHistory calls; the 101st call pushes out the oldest.
        appendToKept(log, std::move(call));
        // Copied, so the hook runs with the lock released, and a concurrent setChangeHook does not
        // change which hook this call runs.
        hook = changeHook;
    }
    if (hook) hook();
    return error;
}

std::optional<platform::Error> SimAudioSession::setCategory(const std::string& category, const std::string& mode,
                                                            unsigned options) {
    // The lambda captures the arguments by reference; this is sound only because attempt runs it
    // before returning.
    return attempt({AudioStep::category, category, mode, options, std::nullopt, false}, [&](AudioSessionState& state) {
        state.category = category;
        state.mode = mode;
        state.options = options;
    });
}

std::optional<platform::Error> SimAudioSession::setPreferredInput(
    const std::optional<platform::AVAudioSessionPortDescription>& input) {
    // inputUid stays unset when no input is given, which the log reads as "no preference".
    AudioSessionCall call{AudioStep::preferredInput, {}, {}, 0, std::nullopt, false};
    if (input) call.inputUid = input->uid;
    return attempt(std::move(call), [&](AudioSessionState& state) { state.preferredInput = input; });
}

std::optional<platform::Error> SimAudioSession::setActive(bool active, unsigned options) {
    // Activation and deactivation are separate steps, so failNext can fail one without the other.
    const AudioStep step = active ? AudioStep::activate : AudioStep::deactivate;
    return attempt({step, {}, {}, options, std::nullopt, false}, [&](AudioSessionState& state) { state.active = active; });
}

std::string SimAudioSession::category() const {
    platform::MutexLock lock(mutex);
    return current.category;
}

std::string SimAudioSession::mode() const {
    platform::MutexLock lock(mutex);
    return current.mode;
}

unsigned SimAudioSession::categoryOptions() const {
    platform::MutexLock lock(mutex);
    return current.options;
}

std::optional<platform::AVAudioSessionPortDescription> SimAudioSession::preferredInput() const {
    platform::MutexLock lock(mutex);
    return current.preferredInput;
}

void SimAudioSession::failNext(AudioStep step, std::string description) {
    platform::MutexLock lock(mutex);
    faults[step] = std::move(description);
}

AudioSessionState SimAudioSession::state() const {
    platform::MutexLock lock(mutex);
    return current;
}

std::vector<AudioSessionCall> SimAudioSession::calls() const {
    platform::MutexLock lock(mutex);
    return log;
}

void SimAudioSession::setSystemActive(bool active) {
    // The timeline entry is made before the lock is taken, unlike the setters' entries.
    platform::recordOnTimeline(platform::timelinekind::audio,
                               [&] { return platform::JsonValue{{"change", active ? "activated" : "deactivated"}}; });
    platform::MutexLock lock(mutex);
    current.systemActive = active;
    // Taking the session back for good leaves it inactive, whatever the app set.
    if (!active) current.active = false;
}

bool SimAudioSession::systemActive() const {
    platform::MutexLock lock(mutex);
    return current.systemActive;
}

void SimAudioSession::setChangeHook(std::function<void()> hook) {
    // Guarded like the state, so a hook set here is the one the next setter copies.
    platform::MutexLock lock(mutex);
    changeHook = std::move(hook);
}

}  // namespace simulation
