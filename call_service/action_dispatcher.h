#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class NativeService;
}

namespace call_service {

// Delivers named actions to the web application's
// `window.handleNotificationAction(action, data)`, retrying while the handler
// is not installed yet. Callable from any thread; all work runs on the main queue.
class ActionDispatcher {
public:
    static constexpr int maximumAttempt = 5;

    // Asked on the main queue before every attempt; an action that is no
    // longer wanted is dropped there, whatever attempt it has reached.
    using StillWanted = std::function<bool()>;

    // `service` owns the dispatcher; a delivery keeps it alive until it ends.
    explicit ActionDispatcher(platform::NativeService& service) : service(service) {}

    void deliverWebAction(const std::string& action, const std::optional<std::string>& data = std::nullopt,
                          int attempt = 0, StillWanted stillWanted = {});

    // The script that calls the handler; its completion value tells whether it could.
    static std::string actionScript(const std::string& action, const std::optional<std::string>& data);
    // The script that sets `window.callKitAudioSessionActive`.
    static std::string flagScript(bool active);

private:
    // Puts how an attempt ended on the run's timeline, stamped when its
    // evaluation `began` (none when it never started).
    static void recordAttempt(const std::string& action, int attempt, std::string_view outcome,
                              std::optional<std::chrono::steady_clock::time_point> began);
    void attemptDelivery(const std::string& action, const std::optional<std::string>& data, int attempt,
                         const StillWanted& stillWanted);

    platform::NativeService& service;
};

}  // namespace call_service
