/*
 * Describes the call-service data that the provider and controller exchange: handles, call updates
 * whose empty fields mean "not set", provider settings, end reasons, and the actions the system
 * hands to a delegate. Every action derives from CXAction. CXAction completes at most once and
 * passes the outcome to an observer that the system installs before handing the action over. Call
 * actions add the call's UUID and data for their kind. A CXTransaction bundles one or more actions
 * under a fresh random UUID.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/uuid.h"

namespace platform {

using Date = std::chrono::system_clock::time_point;

enum class CXHandleType : int { generic = 1, phoneNumber = 2, emailAddress = 3 };

struct CXHandle {
    CXHandleType type = CXHandleType::generic;
    std::string value;
    // The defaulted equality compares both members, so two handles match only when their type and
    // value are the same.
    friend bool operator==(const CXHandle&, const CXHandle&) = default;
};

// A property left empty is "not set": the system keeps what it had.
struct CXCallUpdate {
    std::optional<CXHandle> remoteHandle;
    std::optional<std::string> localizedCallerName;
    std::optional<bool> hasVideo;
    std::optional<bool> supportsHolding;
    std::optional<bool> supportsDTMF;
    std::optional<bool> supportsGrouping;
    std::optional<bool> supportsUngrouping;
    // Member-wise equality treats two unset fields as equal, but an unset field differs from one
    // set to false.
    friend bool operator==(const CXCallUpdate&, const CXCallUpdate&) = default;
};

struct CXProviderConfiguration {
    bool supportsVideo = false;
    // Both limits default to 2 unless the configuration sets them otherwise.
    int maximumCallsPerCallGroup = 2;
    int maximumCallGroups = 2;
    std::set<CXHandleType> supportedHandleTypes;
    // An empty optional means no image is given, which is not the same as an empty byte vector.
    std::optional<std::vector<std::uint8_t>> iconTemplateImageData;
    std::optional<std::string> ringtoneSound;
    bool includesCallsInRecents = true;
};

enum class CXCallEndedReason : int { failed = 1, remoteEnded = 2, unanswered = 3, answeredElsewhere = 4, declinedElsewhere = 5 };

// An action that the system hands to the provider's delegate. The delegate
// completes it once with `fulfill()` or `fail()`; later completions are ignored.
class CXAction {
public:
    virtual ~CXAction() = default;

    void fulfill() { complete(true); }
    void fail() { complete(false); }
    bool isComplete() const { return completed_.load(); }

    // Set by the system that performs the action, before handing it over.
    void setCompletionObserver(std::function<void(bool fulfilled)> observer) {
        // An observer set after completion is never called, because complete() has already taken
        // the only turn.
        MutexLock lock(mutex_);
        observer_ = std::move(observer);
    }

private:
    void complete(bool fulfilled) {
        // The exchange returns the earlier flag, so only the first fulfill() or fail() goes on;
        // any later call, from whatever thread, returns here.
        if (completed_.exchange(true)) return;
        std::function<void(bool)> observer;
        {
            MutexLock lock(mutex_);
            // The observer is moved out under the lock and called after the lock is released. The
            // observer may therefore call setCompletionObserver again without blocking on the
            // non-recursive mutex, and observer_ is left empty.
            observer = std::move(observer_);
        }
        // An action that completes with no observer set reports its outcome to no one.
        if (observer) observer(fulfilled);
    }

    // This is atomic so that isComplete() can read it without taking the mutex.
    std::atomic<bool> completed_{false};
    Mutex mutex_;
    std::function<void(bool)> observer_ GUARDED_BY(mutex_);
};

class CXCallAction : public CXAction {
public:
    explicit CXCallAction(const UUID& call) : callUUID_(call) {}
    const UUID& callUUID() const { return callUUID_; }

private:
    UUID callUUID_;
};

class CXStartCallAction : public CXCallAction {
public:
    CXStartCallAction(const UUID& call, CXHandle handle) : CXCallAction(call), handle_(std::move(handle)) {}
    const CXHandle& handle() const { return handle_; }
    bool isVideo() const { return isVideo_; }
    void setIsVideo(bool video) { isVideo_ = video; }

private:
    CXHandle handle_;
    // This stays false unless setIsVideo is called after construction.
    bool isVideo_ = false;
};

class CXAnswerCallAction : public CXCallAction {
public:
    using CXCallAction::CXCallAction;
};

class CXEndCallAction : public CXCallAction {
public:
    using CXCallAction::CXCallAction;
};

class CXSetHeldCallAction : public CXCallAction {
public:
    CXSetHeldCallAction(const UUID& call, bool onHold) : CXCallAction(call), isOnHold_(onHold) {}
    bool isOnHold() const { return isOnHold_; }

private:
    // It has no default initializer; only the constructor sets it.
    bool isOnHold_;
};

class CXSetMutedCallAction : public CXCallAction {
public:
    CXSetMutedCallAction(const UUID& call, bool muted) : CXCallAction(call), isMuted_(muted) {}
    bool isMuted() const { return isMuted_; }

private:
    bool isMuted_;
};

enum class CXPlayDTMFCallActionType : int { singleTone = 1, softPause = 2, hardPause = 3 };

class CXPlayDTMFCallAction : public CXCallAction {
public:
    CXPlayDTMFCallAction(const UUID& call, std::string digits, CXPlayDTMFCallActionType type)
        : CXCallAction(call), digits_(std::move(digits)), type_(type) {}
    const std::string& digits() const { return digits_; }
    CXPlayDTMFCallActionType type() const { return type_; }

private:
    std::string digits_;
    CXPlayDTMFCallActionType type_;
};

// A group of actions requested together through a call controller.
class CXTransaction {
public:
    // The single action is wrapped in a one-element vector. Each transaction draws its own random
    // UUID, even when the actions are the same.
    explicit CXTransaction(std::shared_ptr<CXAction> action) : uuid_(UUID::random()) { actions_.push_back(std::move(action)); }
    explicit CXTransaction(std::vector<std::shared_ptr<CXAction>> actions) : uuid_(UUID::random()), actions_(std::move(actions)) {}

    const UUID& uuid() const { return uuid_; }
    const std::vector<std::shared_ptr<CXAction>>& actions() const { return actions_; }

private:
    UUID uuid_;
    std::vector<std::shared_ptr<CXAction>> actions_;
};

}  // namespace platform
