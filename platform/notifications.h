/*
 * Declares the notification center's interface and its value types: option bit flags, categories
 * with their actions, requests with their content, and responses naming the action the user chose.
 * The app gives the center a weakly held delegate and its categories, asks for authorization and
 * adds requests. The delegate then learns of each response and must call its completion exactly
 * once.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace platform {

// The values are bits combined with OR into an unsigned options field; for example, Destructive
// with Foreground gives 6.
enum UNNotificationActionOptions : unsigned {
    UNNotificationActionOptionAuthenticationRequired = 1,
    UNNotificationActionOptionDestructive = 2,
    UNNotificationActionOptionForeground = 4,
};

enum UNNotificationCategoryOptions : unsigned {
    UNNotificationCategoryOptionCustomDismissAction = 1,
};

// Flags combine the same way; for example, Badge, Sound and Alert together give 7.
enum UNAuthorizationOptions : unsigned {
    UNAuthorizationOptionBadge = 1,
    UNAuthorizationOptionSound = 2,
    UNAuthorizationOptionAlert = 4,
    UNAuthorizationOptionCarPlay = 8,
    UNAuthorizationOptionCriticalAlert = 16,
};

// What the system reports when the user taps a notification's body or dismisses it.
inline constexpr const char* UNNotificationDefaultActionIdentifier = "UNNotificationDefaultActionIdentifier";
inline constexpr const char* UNNotificationDismissActionIdentifier = "UNNotificationDismissActionIdentifier";

struct UNNotificationAction {
    std::string identifier;
    std::string title;
    // A value of 0 means none of the action options.
    unsigned options = 0;
};

struct UNNotificationCategory {
    std::string identifier;
    std::vector<UNNotificationAction> actions;
    std::vector<std::string> intentIdentifiers;
    unsigned options = 0;
};

struct UNNotificationContent {
    std::string title;
    std::string body;
    std::string categoryIdentifier;
};

struct UNNotificationRequest {
    std::string identifier;
    UNNotificationContent content;
};

struct UNNotificationResponse {
    // This is either the identifier of one of the category's actions or one of the two system
    // identifiers above.
    std::string actionIdentifier;
    // The whole request comes back, so the handler can read its identifier and category along with
    // the chosen action.
    UNNotificationRequest request;
};

class UNUserNotificationCenter;

class UNUserNotificationCenterDelegate {
public:
    virtual ~UNUserNotificationCenterDelegate() = default;
    // May run on any thread; `completionHandler` must be called exactly once.
    virtual void didReceiveNotificationResponse(UNUserNotificationCenter& center, const UNNotificationResponse& response,
                                                std::function<void()> completionHandler) = 0;
};

class UNUserNotificationCenter {
public:
    virtual ~UNUserNotificationCenter() = default;

    // The center holds the delegate weakly, so the caller must keep it alive.
    virtual void setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate) = 0;
    virtual void setNotificationCategories(const std::vector<UNNotificationCategory>& categories) = 0;
    // The completion runs on a queue of the center's choosing.
    virtual void requestAuthorization(unsigned options, std::function<void(bool granted, std::optional<Error>)> completion) = 0;
    virtual void add(const UNNotificationRequest& request, std::function<void(std::optional<Error>)> completion) = 0;
    // Removal matches each string against UNNotificationRequest::identifier.
    virtual void removeDeliveredNotifications(const std::vector<std::string>& identifiers) = 0;
    virtual void removePendingNotificationRequests(const std::vector<std::string>& identifiers) = 0;
};

}  // namespace platform
