/*
 * Hands named actions to the page's notification handler by evaluating a script in its web view,
 * and tries again on the main queue while that handler is missing. deliverWebAction queues
 * attemptDelivery on the main queue. attemptDelivery checks the still-wanted predicate and the
 * bridge, sets the audio flag for the two audio-session actions, then runs the action script and
 * reads its Boolean completion value. True ends as delivered, a missing or non-Boolean value as an
 * evaluation error, and false schedules a retry until maximumAttempt. Each queued closure holds a
 * shared pointer to the owning service, which keeps `this` valid.
 */
#include "call_service/action_dispatcher.h"

#include <memory>

#include "call_service/web_actions.h"
#include "platform/platform.h"
#include "platform/queue_check.h"
#include "platform/script_literal.h"
#include "platform/timeline.h"
#include "platform/web_bridge.h"

namespace call_service {

namespace {
// Starting from attempt 0 with maximumAttempt 5, there can be up to five retries, so about half a
// second of waiting before giving up.
constexpr platform::Seconds retryDelay{0.1};
}

// The trailing `true;` or `false;` is the script's completion value, which the evaluation callback
// reads to tell whether the handler was there. Data goes through scriptLiteral, and absent data
// becomes `null`.
std::string ActionDispatcher::actionScript(const std::string& action, const std::optional<std::string>& data) {
    return "if (typeof window !== 'undefined' && typeof window.handleNotificationAction === 'function') {\n"
           "    window.handleNotificationAction('" +
           action + "', " + (data ? platform::scriptLiteral(*data) : std::string("null")) +
           ");\n    true;\n} else {\n    false;\n}";
}

std::string ActionDispatcher::flagScript(bool active) {
    const std::string value = active ? "true" : "false";
    return "window.callKitAudioSessionActive = " + value + ";\nconsole.log('callKitAudioSessionActive set to " + value +
           "');";
}

void ActionDispatcher::recordAttempt(const std::string& action, int attempt, std::string_view outcome,
                                     std::optional<std::chrono::steady_clock::time_point> began) {
    // The fields are passed as a callable rather than a built value, so the timeline can build
    // them only when it keeps events.
    const auto fields = [&] {
        return platform::JsonValue{{"action", action}, {"attempt", attempt}, {"outcome", std::string(outcome)}};
    };
    // An attempt whose evaluation began is recorded as a span from that moment; a stale drop never
    // started and is recorded as a single event.
    if (began) platform::recordSpanOnTimeline(*began, platform::timelinekind::action, fields);
    else platform::recordOnTimeline(platform::timelinekind::action, fields);
}

void ActionDispatcher::deliverWebAction(const std::string& action, const std::optional<std::string>& data, int attempt,
                                        StillWanted stillWanted) {
    // Always queued, even when called on the main queue. keepAlive holds the service that owns
    // this dispatcher, so `this` is still alive when the closure runs.
    platform::services().mainQueue->async(
        [keepAlive = service.shared_from_this(), this, action, data, attempt, stillWanted = std::move(stillWanted)] {
            attemptDelivery(action, data, attempt, stillWanted);
        });
}

void ActionDispatcher::attemptDelivery(const std::string& action, const std::optional<std::string>& data, int attempt,
                                       const StillWanted& stillWanted) {
    SOFTPHONE_DCHECK_RUN_ON(platform::services().mainQueue);
    // An empty predicate counts as still wanted.
    if (stillWanted && !stillWanted()) {
        recordAttempt(action, attempt, platform::actionoutcome::droppedAsStale, std::nullopt);
        return;
    }
    const auto bridge = service.bridge();
    // Without a bridge or a web view, the attempt ends silently with nothing put on the timeline.
    if (!bridge) return;

    // The page's flag follows the audio session both ways, set on every
    // attempt just before the action itself.
    const bool activated = action == webaction::audioSessionActivated;
    if (activated || action == webaction::audioSessionDeactivated) {
        if (auto view = bridge->webView()) view->evaluateJavaScript(flagScript(activated), {});
    }

    const std::string script = actionScript(action, data);
    const auto view = bridge->webView();
    if (!view) return;
    // On the timeline from here, so that what the handler logs reads after it.
    const auto began = std::chrono::steady_clock::now();
    view->evaluateJavaScript(script, [keepAlive = service.shared_from_this(), this, action, data, attempt, stillWanted,
                                      began](std::optional<platform::JsonValue> result, std::optional<platform::Error>) {
        // A failed evaluation gives no result. A handler that returned something else gives a
        // non-Boolean result.
        if (!result || !result->is_boolean()) {
            recordAttempt(action, attempt, platform::actionoutcome::evaluationError, began);
            return;
        }
        if (result->get<bool>()) {
            recordAttempt(action, attempt, platform::actionoutcome::delivered, began);
            return;
        }
        // Only a handler that was not there yet is worth another try.
        if (attempt >= maximumAttempt) {
            recordAttempt(action, attempt, platform::actionoutcome::givenUp, began);
            return;
        }
        recordAttempt(action, attempt, platform::actionoutcome::handlerMissing, began);
        // The retry goes through deliverWebAction, so it is queued a second time on the main queue
        // after the 0.1 s delay, carrying keepAlive along.
        platform::services().mainQueue->asyncAfter(retryDelay, [keepAlive, this, action, data, attempt, stillWanted] {
            deliverWebAction(action, data, attempt + 1, stillWanted);
        });
    });
}

}  // namespace call_service
