/*
 * Simulates the phone's notification center: a request moves from a pending list to a delivered
 * list, and a user's choice of action is checked against the registered categories before it
 * reaches the delegate. One mutex guards every list and setting. Completions for authorization and
 * adds run on the center's own serial queue, made on first use, while responses go to the delegate
 * on the main queue. Each response is kept with a shared counter that the delegate's completion
 * handler bumps, so tests can read how often it was called. The center must be owned by a
 * shared_ptr, because delivery captures shared_from_this.
 */
#include "simulation/sim_notification_center.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"
#include "platform/timeline.h"
#include "simulation/sim_action_log.h"

namespace simulation {
namespace {

// The error requestAuthorization reports when the configured answer is AuthorizationAnswer::error;
// its description comes from answerAuthorizationWith.
constexpr const char* UNErrorDomain = "UNErrorDomain";
constexpr long UNErrorCodeNotificationsNotAllowed = 1;

// Removes every request whose identifier is in ids; identifiers with no match are ignored.
void eraseIdentifiers(std::vector<platform::UNNotificationRequest>& requests, const std::vector<std::string>& ids) {
    std::erase_if(requests, [&](const platform::UNNotificationRequest& request) {
        return std::find(ids.begin(), ids.end(), request.identifier) != ids.end();
    });
}

}  // namespace

// The constructor is private, so this is the only way to build a center, and it guarantees the
// shared ownership that shared_from_this in deliverResponse needs.
std::shared_ptr<SimNotificationCenter> SimNotificationCenter::make() {
    return std::shared_ptr<SimNotificationCenter>(new SimNotificationCenter());
}

std::shared_ptr<platform::DispatchQueue> SimNotificationCenter::queue() {
    {
        platform::MutexLock lock(mutex);
        if (queue_) return queue_;
    }
    // The queue is made outside the lock. If two threads race, each makes one, but the second
    // check stores only the first, so every caller gets the same queue.
    auto made = platform::services().queues->makeSerialQueue("notification-center");
    platform::MutexLock lock(mutex);
    if (!queue_) queue_ = std::move(made);
    return queue_;
}

void SimNotificationCenter::setDelegate(std::weak_ptr<platform::UNUserNotificationCenterDelegate> newDelegate) {
    platform::MutexLock lock(mutex);
    delegate = std::move(newDelegate);
}

void SimNotificationCenter::setNotificationCategories(const std::vector<platform::UNNotificationCategory>& categories) {
    platform::MutexLock lock(mutex);
    categories_ = categories;
}

void SimNotificationCenter::requestAuthorization(
    unsigned options, std::function<void(bool granted, std::optional<platform::Error>)> completion) {
    bool granted = false;
    std::optional<platform::Error> error;
    {
        platform::MutexLock lock(mutex);
        // Every request is recorded, whatever the configured answer.
        appendToKept(authorizationRequests_, options);
        // Only granted yields true; denied gives false with no error, and error gives false with
        // an UNErrorDomain error carrying the configured description.
        granted = authorization == AuthorizationAnswer::granted;
        if (authorization == AuthorizationAnswer::error)
            error = platform::Error{UNErrorDomain, UNErrorCodeNotificationsNotAllowed, authorizationError};
    }
    // The answer is read now but delivered later on the center's queue, so a later
    // answerAuthorizationWith does not change it; a null completion is skipped.
    queue()->async([completion = std::move(completion), granted, error] {
        if (completion) completion(granted, error);
    });
}

void SimNotificationCenter::add(const platform::UNNotificationRequest& request,
                                std::function<void(std::optional<platform::Error>)> completion) {
    {
        platform::MutexLock lock(mutex);
        // A pending request with the same identifier is dropped first, so adding "a" twice leaves
        // one entry, at the end of the list.
        eraseIdentifiers(pending_, {request.identifier});
        pending_.push_back(request);
    }
    queue()->async([completion = std::move(completion)] {
        // The simulated center never fails an add.
        if (completion) completion(std::nullopt);
    });
}

void SimNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    platform::MutexLock lock(mutex);
    eraseIdentifiers(delivered_, identifiers);
    // The withdrawal is recorded even when no identifier matched, so tests can see the call
    // itself.
    appendToKept(withdrawals_, NotificationWithdrawal{NotificationWithdrawal::Kind::delivered, identifiers});
}

void SimNotificationCenter::removePendingNotificationRequests(const std::vector<std::string>& identifiers) {
    platform::MutexLock lock(mutex);
    eraseIdentifiers(pending_, identifiers);
    appendToKept(withdrawals_, NotificationWithdrawal{NotificationWithdrawal::Kind::pending, identifiers});
}

void SimNotificationCenter::answerAuthorizationWith(AuthorizationAnswer answer, std::string errorDescription) {
    platform::MutexLock lock(mutex);
    authorization = answer;
    authorizationError = std::move(errorDescription);
}

std::size_t SimNotificationCenter::deliverPending() {
    platform::MutexLock lock(mutex);
    // Counted before moving, so two pending requests return 2 even when one replaces an already
    // delivered notification with its identifier.
    const std::size_t count = pending_.size();
    for (auto& request : pending_) {
        // A redelivered identifier replaces the earlier delivered copy rather than appearing
        // twice.
        eraseIdentifiers(delivered_, {request.identifier});
        delivered_.push_back(std::move(request));
    }
    // The loop moved from each request, so the list must be cleared to drop the moved-from
    // entries.
    pending_.clear();
    return count;
}

// Checks run in order: a missing delegate refuses every action, even the default one; the default
// action then passes without any category; otherwise the request's category must be registered.
// Example: with a category offering ANSWER_CALL and DECLINE_CALL, SNOOZE gets the has-no-action
// message.
std::optional<std::string> SimNotificationCenter::refusalLocked(const platform::UNNotificationRequest& request,
                                                                const std::string& actionIdentifier) const {
    if (delegate.expired()) return "The notification center has no delegate";
    if (actionIdentifier == platform::UNNotificationDefaultActionIdentifier) return std::nullopt;
    const auto category = std::find_if(categories_.begin(), categories_.end(), [&](const auto& registered) {
        return registered.identifier == request.content.categoryIdentifier;
    });
    if (category == categories_.end())
        return "No category \"" + request.content.categoryIdentifier + "\" is registered";
    if (actionIdentifier == platform::UNNotificationDismissActionIdentifier) {
        // Dismissal passes only when the category carries the custom-dismiss option bit.
        if (category->options & platform::UNNotificationCategoryOptionCustomDismissAction) return std::nullopt;
        return "The category \"" + category->identifier + "\" does not report dismissal";
    }
    const bool offered = std::any_of(category->actions.begin(), category->actions.end(),
                                     [&](const auto& action) { return action.identifier == actionIdentifier; });
    if (!offered) return "The category \"" + category->identifier + "\" has no action \"" + actionIdentifier + "\"";
    return std::nullopt;
}

std::optional<std::string> SimNotificationCenter::respond(const std::string& notificationIdentifier,
                                                          const std::string& actionIdentifier) {
    platform::UNNotificationResponse response;
    {
        platform::MutexLock lock(mutex);
        const auto shown = std::find_if(delivered_.begin(), delivered_.end(),
                                        [&](const auto& request) { return request.identifier == notificationIdentifier; });
        // A refusal, for a missing notification or a refused action, leaves the delivered list
        // unchanged.
        if (shown == delivered_.end()) return "No notification \"" + notificationIdentifier + "\" is shown";
        if (auto refusal = refusalLocked(*shown, actionIdentifier)) return refusal;
        // The response takes a copy before the erase invalidates the iterator.
        response = {actionIdentifier, *shown};
        delivered_.erase(shown);
    }
    // Called after the lock is released, because deliverResponse locks the same mutex itself.
    deliverResponse(std::move(response));
    return std::nullopt;
}

// Unlike the identifier overload, this neither needs nor changes the delivered list, so the same
// request can be answered repeatedly.
std::optional<std::string> SimNotificationCenter::respond(const platform::UNNotificationRequest& request,
                                                          const std::string& actionIdentifier) {
    {
        platform::MutexLock lock(mutex);
        if (auto refusal = refusalLocked(request, actionIdentifier)) return refusal;
    }
    deliverResponse({actionIdentifier, request});
    return std::nullopt;
}

void SimNotificationCenter::deliverResponse(platform::UNNotificationResponse response) {
    platform::recordOnTimeline(platform::timelinekind::notificationResponse,
                               [&] { return platform::JsonValue{{"actionIdentifier", response.actionIdentifier}}; });
    auto handlerCalls = std::make_shared<std::atomic<int>>(0);
    {
        platform::MutexLock lock(mutex);
        // The record is kept before dispatch, so responses() shows it with zero handler calls
        // until the main queue runs the block.
        appendToKept(responses_, Response{response, handlerCalls});
    }
    // The block keeps the center alive. The delegate is looked up only when the block runs, so one
    // released in the meantime is skipped and the counter stays at zero.
    platform::services().mainQueue->async([self = shared_from_this(), response = std::move(response), handlerCalls] {
        std::shared_ptr<platform::UNUserNotificationCenterDelegate> target;
        {
            platform::MutexLock lock(self->mutex);
            target = self->delegate.lock();
        }
        // The lock is not held during the call, so the delegate may call back into the center;
        // each call of the completion handler adds one.
        if (target) target->didReceiveNotificationResponse(*self, response, [handlerCalls] { ++*handlerCalls; });
    });
}

std::vector<platform::UNNotificationCategory> SimNotificationCenter::categories() const {
    platform::MutexLock lock(mutex);
    return categories_;
}

std::vector<unsigned> SimNotificationCenter::authorizationRequests() const {
    platform::MutexLock lock(mutex);
    return authorizationRequests_;
}

std::vector<platform::UNNotificationRequest> SimNotificationCenter::pending() const {
    platform::MutexLock lock(mutex);
    return pending_;
}

std::vector<platform::UNNotificationRequest> SimNotificationCenter::delivered() const {
    platform::MutexLock lock(mutex);
    return delivered_;
}

std::vector<NotificationWithdrawal> SimNotificationCenter::withdrawals() const {
    platform::MutexLock lock(mutex);
    return withdrawals_;
}

std::vector<NotificationResponseRecord> SimNotificationCenter::responses() const {
    platform::MutexLock lock(mutex);
    std::vector<NotificationResponseRecord> records;
    // Counts are read at the moment of this call, so a handler that has not run yet shows 0.
    for (const auto& response : responses_) records.push_back({response.response, response.handlerCalls->load()});
    return records;
}

bool SimNotificationCenter::hasDelegate() const {
    platform::MutexLock lock(mutex);
    return !delegate.expired();
}

}  // namespace simulation
