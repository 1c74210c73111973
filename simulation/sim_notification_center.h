#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/mutex.h"
#include "platform/notifications.h"

namespace simulation {

enum class AuthorizationAnswer { granted, denied, error };

struct NotificationWithdrawal {
    enum class Kind { delivered, pending };
    Kind kind = Kind::delivered;
    std::vector<std::string> identifiers;
    friend bool operator==(const NotificationWithdrawal&, const NotificationWithdrawal&) = default;
};

struct NotificationResponseRecord {
    platform::UNNotificationResponse response;
    int handlerCalls = 0;  // how often the delegate called the completion handler
};

// The phone's notification center. A request added is pending until
// `deliverPending` shows it; the user's choice of an action goes to the
// delegate on the main queue. Thread-safe.
class SimNotificationCenter final : public platform::UNUserNotificationCenter,
                                    public std::enable_shared_from_this<SimNotificationCenter> {
public:
    // Install the platform services before the first asynchronous call: the
    // center's queue and the main queue come from `platform::services()`.
    static std::shared_ptr<SimNotificationCenter> make();

    void setDelegate(std::weak_ptr<platform::UNUserNotificationCenterDelegate> delegate) override;
    void setNotificationCategories(const std::vector<platform::UNNotificationCategory>& categories) override;
    // Answers as configured by `answerAuthorizationWith`, on `queue()`.
    void requestAuthorization(unsigned options,
                              std::function<void(bool granted, std::optional<platform::Error>)> completion) override;
    // A request replaces a pending one with its identifier. Completes on `queue()`.
    void add(const platform::UNNotificationRequest& request,
             std::function<void(std::optional<platform::Error>)> completion) override;
    // Absent identifiers are ignored; every call is recorded (the latest kept).
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers) override;
    void removePendingNotificationRequests(const std::vector<std::string>& identifiers) override;

    // What the user will answer when asked for authorization (granted until set).
    void answerAuthorizationWith(AuthorizationAnswer answer, std::string errorDescription = {});
    // Shows every pending request; answers how many.
    std::size_t deliverPending();

    // The user chooses `actionIdentifier` on a delivered notification, which
    // then leaves the list. Refused, with the reason, when there is no such
    // notification, no delegate, or the notification's category does not offer
    // the action (the default action is always offered; the dismiss action only
    // with the custom-dismiss option).
    std::optional<std::string> respond(const std::string& notificationIdentifier, const std::string& actionIdentifier);
    // The same for a notification shown by other means than `add`.
    std::optional<std::string> respond(const platform::UNNotificationRequest& request,
                                       const std::string& actionIdentifier);

    std::vector<platform::UNNotificationCategory> categories() const;
    // The histories keep the latest keptHistory (sim_action_log.h) of each.
    std::vector<unsigned> authorizationRequests() const;  // the options of each request
    std::vector<platform::UNNotificationRequest> pending() const;
    std::vector<platform::UNNotificationRequest> delivered() const;
    std::vector<NotificationWithdrawal> withdrawals() const;
    std::vector<NotificationResponseRecord> responses() const;
    bool hasDelegate() const;
    std::shared_ptr<platform::DispatchQueue> queue();

private:
    SimNotificationCenter() = default;

    struct Response {
        platform::UNNotificationResponse response;
        std::shared_ptr<std::atomic<int>> handlerCalls;
    };

    std::optional<std::string> refusalLocked(const platform::UNNotificationRequest& request,
                                             const std::string& actionIdentifier) const REQUIRES(mutex);
    void deliverResponse(platform::UNNotificationResponse response) EXCLUDES(mutex);

    mutable platform::Mutex mutex;
    std::weak_ptr<platform::UNUserNotificationCenterDelegate> delegate GUARDED_BY(mutex);
    std::vector<platform::UNNotificationCategory> categories_ GUARDED_BY(mutex);
    AuthorizationAnswer authorization GUARDED_BY(mutex) = AuthorizationAnswer::granted;
    std::string authorizationError GUARDED_BY(mutex);
    std::vector<unsigned> authorizationRequests_ GUARDED_BY(mutex);
    std::vector<platform::UNNotificationRequest> pending_ GUARDED_BY(mutex);
    std::vector<platform::UNNotificationRequest> delivered_ GUARDED_BY(mutex);
    std::vector<NotificationWithdrawal> withdrawals_ GUARDED_BY(mutex);
    std::vector<Response> responses_ GUARDED_BY(mutex);
    std::shared_ptr<platform::DispatchQueue> queue_ GUARDED_BY(mutex);
};

}  // namespace simulation
