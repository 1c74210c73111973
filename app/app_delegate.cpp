/*
 * Sets up incoming-call notifications at launch and hands the user's Answer or Decline choice to
 * the web app. At launch the delegate becomes the notification center's delegate, registers one
 * category with the two actions and asks for authorization, then prints the outcome. A response
 * for either action is queued on the main queue. There, deliverNotificationAction finds the web
 * view through the window, the root controller and the bridge, and runs the script from
 * notificationActionScript. The Boolean the script returns is put on the timeline. Opened URLs and
 * continued user activities go straight to the shared event forwarder.
 */
#include "app/app_delegate.h"

#include <chrono>
#include <utility>

#include "app/standard_output.h"
#include "call_service/notification_names.h"
#include "platform/platform.h"
#include "platform/timeline.h"

namespace app {
namespace {

namespace notification = call_service::notification;

// Ties the name "AppDelegate", which main passes to UIApplicationMain, to this class.
const platform::NSClassRegistration<AppDelegate> registration("AppDelegate");

// An error as the language's string interpolation shows a system error: its
// domain, code and description, not the description alone.
std::string textualDescription(const platform::Error& error) {
    // For domain "D", code 3 and description "x", this gives: Error Domain=D Code=3 "x"
    // UserInfo={NSLocalizedDescription=x}.
    return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" +
           error.localizedDescription + "\" UserInfo={NSLocalizedDescription=" + error.localizedDescription + "}";
}

}  // namespace

bool AppDelegate::applicationDidFinishLaunching(platform::UIApplication&, const platform::LaunchOptions&) {
    auto& center = *platform::services().notificationCenter;
    // The center gets only a weak reference. weak_from_this is empty unless a shared_ptr owns this
    // delegate, so it must be created through one.
    center.setDelegate(weak_from_this());

    // These identifiers must be the ones didReceiveNotificationResponse compares against, or a tap
    // on the action is ignored.
    const platform::UNNotificationAction answerAction{notification::answerAction, "Answer",
                                                      platform::UNNotificationActionOptionForeground};
    const platform::UNNotificationAction declineAction{notification::declineAction, "Decline",
                                                       platform::UNNotificationActionOptionDestructive};
    const platform::UNNotificationCategory incomingCallCategory{
        notification::incomingCallCategory, {answerAction, declineAction}, {}, platform::UNNotificationCategoryOptionCustomDismissAction};
    // Replaces any categories the center held with this single one.
    center.setNotificationCategories({incomingCallCategory});

    // Launch neither waits for the answer nor depends on it. It returns true whatever the user
    // grants, and the result is only printed.
    center.requestAuthorization(platform::UNAuthorizationOptionBadge | platform::UNAuthorizationOptionSound |
                                    platform::UNAuthorizationOptionAlert |
                                    platform::UNAuthorizationOptionCriticalAlert,
                                [](bool granted, std::optional<platform::Error> error) {
                                    if (error) {
                                        printLine("Notification authorization error: " + textualDescription(*error));
                                    } else {
                                        printLine(std::string("Notification authorization granted: ") +
                                                  (granted ? "true" : "false"));
                                    }
                                });
    return true;
}

bool AppDelegate::applicationOpenURL(platform::UIApplication& application, const platform::URL& url,
                                     const platform::OpenURLOptions& options) {
    return platform::ApplicationEventForwarder::shared().openURL(application, url, options);
}

bool AppDelegate::applicationContinueUserActivity(platform::UIApplication& application,
                                                  const platform::NSUserActivity& userActivity,
                                                  std::function<void(platform::RestorableObjects)> restorationHandler) {
    // Adapts the caller's handler to the forwarder's optional list. An absent list becomes an
    // empty one, and a null handler is never called.
    auto wrapped = [handler = std::move(restorationHandler)](std::optional<platform::RestorableObjects> objects) {
        if (handler) handler(objects.value_or(platform::RestorableObjects{}));
    };
    return platform::ApplicationEventForwarder::shared().continueUserActivity(application, userActivity,
                                                                             std::move(wrapped));
}

void AppDelegate::didReceiveNotificationResponse(platform::UNUserNotificationCenter&,
                                                 const platform::UNNotificationResponse& response,
                                                 std::function<void()> completionHandler) {
    const std::string& identifier = response.actionIdentifier;
    // Every other action identifier, a dismissal among them, is dropped here.
    if (identifier == notification::answerAction || identifier == notification::declineAction) {
        // The identifier is copied because the response only lives for this call. shared_from_this
        // keeps the delegate alive until the queued task runs.
        platform::services().mainQueue->async(
            [self = shared_from_this(), identifier] { self->deliverNotificationAction(identifier); });
    }
    // Runs at once, before the action reaches the web app, whether or not the action was queued.
    if (completionHandler) completionHandler();
}

void AppDelegate::deliverNotificationAction(const std::string& actionIdentifier) {
    // Each link from window to web view may be missing. A gap drops the action silently and puts
    // nothing on the timeline.
    if (!storedWindow) return;
    const auto root = storedWindow->rootViewController();
    if (!root) return;
    // The root must be a BridgeViewController, as ViewController is.
    const auto bridgeController = std::dynamic_pointer_cast<platform::BridgeViewController>(root);
    if (!bridgeController) return;
    const auto bridge = bridgeController->bridge();
    if (!bridge) return;
    const auto webView = bridge->webView();
    if (!webView) return;
    // One shot, no retry; on the timeline as an action with its outcome, so
    // that an answer the web app never took shows.
    const auto began = std::chrono::steady_clock::now();
    // The error argument is ignored; the outcome rests only on the result value.
    webView->evaluateJavaScript(notificationActionScript(actionIdentifier),
                                [actionIdentifier, began](std::optional<platform::JsonValue> result,
                                                          std::optional<platform::Error>) {
                                    platform::recordSpanOnTimeline(began, platform::timelinekind::action, [&] {
                                        const bool evaluated = result && result->is_boolean();
                                        // If the result is missing or not a Boolean, the outcome
                                        // is evaluationError. If it is true, the outcome is
                                        // delivered; if false, givenUp.
                                        const std::string_view outcome =
                                            !evaluated               ? platform::actionoutcome::evaluationError
                                            : result->get<bool>()    ? platform::actionoutcome::delivered
                                                                     : platform::actionoutcome::givenUp;
                                        // The attempt is always 0 because the action is evaluated
                                        // once.
                                        return platform::JsonValue{{"action", actionIdentifier},
                                                                   {"attempt", 0},
                                                                   {"outcome", std::string(outcome)},
                                                                   {"via", "notification"}};
                                    });
                                });
}

std::string AppDelegate::notificationActionScript(const std::string& actionIdentifier) {
    // The identifier is spliced into two single-quoted literals. When the handler exists, the
    // script's completion value is true; otherwise it logs the identifier and its value is false.
    return "if (typeof window !== 'undefined' && typeof window.handleNotificationAction === 'function') { "
           "window.handleNotificationAction('" +
           actionIdentifier + "', null); true; } else { console.log('handleNotificationAction not available, action: ' + '" +
           actionIdentifier + "'); false; }";
}

}  // namespace app
