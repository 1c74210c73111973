// Runs whole calls on the simulated phone without a display and prints what
// the web application called, what it received, and what the system call
// screen showed. The web application is a small script in a JavaScriptCore
// web view, so the actions it prints are the ones a real page's handler gets.
#include <glib.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call_service/call_service_plugin.h"
#include "demo/call_trace.h"
#include "linux_host/jsc/jsc_web_view.h"
#include "linux_host/queues/glib_main_queue.h"
#include "linux_host/queues/thread_queue.h"
#include "linux_host/system/journal_logger.h"
#include "linux_host/system/posix_file_manager.h"
#include "platform/platform.h"
#include "shell/web_bridge_impl.h"
#include "simulation/sim_audio_session.h"
#include "simulation/sim_call_system.h"
#include "simulation/sim_notification_center.h"

namespace {

// The web application's side: its action handler prints what it receives.
constexpr const char* webApplication = R"(
window.handleNotificationAction = function (action, data) {
    console.log('received ' + action + (data === null ? '' : ' ' + JSON.stringify(data)));
};
)";

// The demo's shared state. Steps run one at a time on the main queue, and each receives a `next`
// that schedules the following step.
struct Demo {
    demo::CallTrace trace;
    std::shared_ptr<platform::DispatchQueue> mainQueue;
    std::shared_ptr<simulation::SimCallSystem> system;
    std::shared_ptr<shell::WebBridgeImpl> bridge;
    GMainLoop* loop = nullptr;
    // A step that never calls `next` leaves the loop running, because only `next` schedules
    // runNext.
    std::vector<std::function<void(std::function<void()> next)>> steps;
    std::size_t nextStep = 0;
    // The last screen text printed, so showScreen prints only changes.
    std::string lastScreen;

    // A web-app call through the bridge; `then` runs on the main queue after the answer.
    void call(const std::string& method, platform::JsonValue options, std::function<void()> then) {
        trace.line("web app", "calls CallService." + method + "(" + options.dump() + ")");
        bridge->handleCall({"CallService", method, std::move(options), [this, then](shell::CallAnswer answer) {
                                // The answer is moved onto the main queue, so its trace line and
                                // the next step run there.
                                mainQueue->async([this, then, answer = std::move(answer)] {
                                    trace.line("web app", answer.resolved ? "resolved " + answer.result.dump()
                                                                          : "rejected \"" + answer.message + "\"");
                                    then();
                                });
                            }});
    }

    void user(const std::string& what, const std::function<simulation::ScreenRefusal()>& operation) {
        trace.line("user", what + " on the system call screen");
        // A refusal is printed, but the step continues either way.
        if (auto refusal = operation()) trace.line("screen", "refused: " + *refusal);
    }

    // Precondition: exactly one call exists and it has a UUID, since the UUID is dereferenced
    // unchecked.
    platform::UUID onlyCall() const { return *system->onlyCall().uuid; }

    // Prints the call screen whenever what it shows changes.
    void showScreen() {
        const auto state = system->state();
        std::string shown;
        for (const auto& call : state.calls) {
            // Each live call prints as "name (handle) status", with ", muted" when muted. Calls
            // are joined by "; ", and " | audio active" is appended when the system audio is on.
            if (!call.isLive()) continue;
            shown += (shown.empty() ? "" : "; ") + call.callerName.value_or("") + " (" +
                     (call.handle ? call.handle->value : "") + ") " + simulation::toString(call.status()) +
                     (call.muted ? ", muted" : "");
        }
        if (shown.empty()) shown = "no call";
        shown += state.audio.systemActive ? " | audio active" : "";
        if (shown == lastScreen) return;
        lastScreen = shown;
        trace.line("screen", shown);
    }

    void runNext() {
        // After the last step the loop quits, so g_main_loop_run returns and main finishes.
        if (nextStep == steps.size()) {
            g_main_loop_quit(loop);
            return;
        }
        auto& step = steps[nextStep++];
        // A pause between steps lets the actions of the last one reach the page.
        step([this] { mainQueue->asyncAfter(platform::Seconds(0.3), [this] { runNext(); }); });
    }
};

}  // namespace

int main() {
    Demo demo;
    demo.loop = g_main_loop_new(nullptr, FALSE);
    demo.mainQueue = std::make_shared<linux_host::GLibMainQueue>();
    linux_host::ThreadQueueFactory queues;
    linux_host::JournalLoggerFactory loggers(false);
    linux_host::PosixFileManager files(std::string(g_get_tmp_dir()) + "/softphone-demo");
    auto audio = std::make_shared<simulation::SimAudioSession>();
    auto notifications = simulation::SimNotificationCenter::make();
    demo.system = simulation::SimCallSystem::make(audio);

    platform::PlatformServices services;
    services.mainQueue = demo.mainQueue;
    services.queues = &queues;
    services.callSystem = demo.system.get();
    services.audioSession = audio.get();
    services.notificationCenter = notifications.get();
    services.loggers = &loggers;
    services.fileManager = &files;
    // Installed before the plugin is created, because the plugin's commands reach these services
    // through platform::services().
    platform::ScopedPlatformServices installed(services);

    // Each change on the simulated system is redrawn from the main queue.
    demo.system->setObserver([&demo] { demo.mainQueue->async([&demo] { demo.showScreen(); }); });
    auto page = std::make_shared<linux_host::JscWebView>(demo.mainQueue, [&demo](const std::string& line) {
        demo.trace.line("web app", line);
    });
    // The page defines handleNotificationAction before the bridge can deliver any action to it.
    page->evaluateToJson(webApplication);
    demo.bridge = std::make_shared<shell::WebBridgeImpl>(queues.makeSerialQueue("bridge work"),
                                                  [&demo](const std::string& line) { demo.trace.line("shell", line); });
    demo.bridge->setWebView(page);
    demo.bridge->registerPluginInstance(std::make_shared<call_service::CallServicePlugin>());

    // A short alias so the step lambdas stay on one line.
    auto& d = demo;
    d.steps = {
        [&](auto next) { d.trace.line("demo", "— an outgoing call —"); next(); },
        [&](auto next) { d.call("startOutgoingCall", {{"callNumber", "+4930901820"}}, next); },
        [&](auto next) { d.call("reportOutgoingCallStartedConnecting", platform::JsonValue::object(), next); },
        [&](auto next) { d.call("reportCallConnected", {{"isOutgoing", true}}, next); },
        [&](auto next) { d.call("isServiceRunning", platform::JsonValue::object(), next); },
        [&](auto next) { d.call("stopCall", platform::JsonValue::object(), next); },
        [&](auto next) { d.trace.line("demo", "— an incoming call —"); next(); },
        [&](auto next) { d.call("showIncomingCallNotification", {{"callerName", "Ada Lovelace"}, {"callerNumber", "+15550100"}}, next); },
        [&](auto next) { d.user("taps Answer", [&] { return d.system->answer(d.onlyCall()); }); next(); },
        [&](auto next) { d.user("presses 4 on the keypad", [&] { return d.system->playDTMF(d.onlyCall(), "4"); }); next(); },
        [&](auto next) { d.user("presses 2 on the keypad", [&] { return d.system->playDTMF(d.onlyCall(), "2"); }); next(); },
        [&](auto next) { d.user("taps Mute", [&] { return d.system->setMuted(d.onlyCall(), true); }); next(); },
        [&](auto next) { d.call("setCallMuted", {{"muted", false}}, next); },
        [&](auto next) { d.user("taps End", [&] { return d.system->end(d.onlyCall()); }); next(); },
        [&](auto next) { d.call("isServiceRunning", platform::JsonValue::object(), next); },
    };
    // The first step is queued now and starts once the loop runs.
    demo.mainQueue->async([&demo] { demo.runNext(); });
    g_main_loop_run(demo.loop);
    g_main_loop_unref(demo.loop);
    demo.trace.line("demo", "done");
    return 0;
}
