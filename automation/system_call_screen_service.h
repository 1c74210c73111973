#pragma once

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/web_bridge.h"
#include "simulation/sim_audio_session.h"
#include "simulation/sim_call_system.h"
#include "simulation/sim_notification_center.h"

namespace automation {

// `window.systemCallScreen` for test pages: reads the simulated phone's state
// and acts as the user (and the system) on the simulated call screen. Exists
// only when the program runs with --automation.
class SystemCallScreenService final : public platform::NativeService {
public:
    struct Parts {
        std::shared_ptr<simulation::SimCallSystem> callSystem;
        std::shared_ptr<simulation::SimAudioSession> audioSession;
        std::shared_ptr<simulation::SimNotificationCenter> notificationCenter;
        // Ends the program with the status once its output is flushed.
        std::function<void(int status)> quit;
        // Saves a picture of the program's windows and calls back, from any
        // thread, with its path or the reason it could not.
        std::function<void(std::function<void(std::optional<std::string> path, std::string problem)>)> screenshot;
        // Reads what native code holds for the page's calls and calls back,
        // from any thread, with `nativeBridge()`'s answer, this call included.
        std::function<void(std::function<void(platform::ResultObject activity)>)> nativeBridge;
        // The run's call timeline so far: its events, oldest first (platform/timeline.h).
        std::function<platform::JsonValue()> timeline;
        // The web app's latest console lines, oldest first: [{level, line}].
        std::function<platform::JsonValue()> console;
    };

    explicit SystemCallScreenService(Parts parts);

    std::string registrationName() const override { return "SystemCallScreen"; }
    std::string scriptName() const override { return "systemCallScreen"; }
    std::vector<platform::ServiceMethod> methodTable() const override;
    // Runs on the bridge's work queue, and checks it does.
    bool perform(const std::string& method, const std::shared_ptr<platform::ServiceCall>& call) override;

    // The page's object: positional arguments, as test pages call them.
    static std::string pageScript();

    // The simulation's state as `state()` answers it.
    static platform::ResultObject describe(const simulation::SimCallSystemState& state);

private:
    struct Command;
    static const std::vector<Command>& commands();

    // The commands, each on the bridge's work queue (through `perform`).
    void state(const std::shared_ptr<platform::ServiceCall>& call);
    void answer(const std::shared_ptr<platform::ServiceCall>& call);
    void end(const std::shared_ptr<platform::ServiceCall>& call);
    void setMuted(const std::shared_ptr<platform::ServiceCall>& call);
    void setHeld(const std::shared_ptr<platform::ServiceCall>& call);
    void playDTMF(const std::shared_ptr<platform::ServiceCall>& call);
    void reset(const std::shared_ptr<platform::ServiceCall>& call);
    void failNextRequest(const std::shared_ptr<platform::ServiceCall>& call);
    void failNextIncomingReport(const std::shared_ptr<platform::ServiceCall>& call);
    void failAudio(const std::shared_ptr<platform::ServiceCall>& call);
    // Makes the system's next request or incoming report fail with the call's description.
    void failNext(platform::ServiceCall& call, const std::string& method,
                  void (simulation::SimCallSystem::*fail)(std::string));
    void respondToNotification(const std::shared_ptr<platform::ServiceCall>& call);
    void screenshot(const std::shared_ptr<platform::ServiceCall>& call);
    void nativeBridge(const std::shared_ptr<platform::ServiceCall>& call);
    void timeline(const std::shared_ptr<platform::ServiceCall>& call);
    void console(const std::shared_ptr<platform::ServiceCall>& call);
    // Puts a test's own step on the run's timeline.
    void mark(const std::shared_ptr<platform::ServiceCall>& call);
    void quit(const std::shared_ptr<platform::ServiceCall>& call);

    Parts parts;
};

}  // namespace automation
