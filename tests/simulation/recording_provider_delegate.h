/*
 * Records every provider delegate callback in a mutex-guarded log, noting whether it ran on the
 * queue given at construction, and settles each call action by a policy the test can switch. Each
 * perform callback goes through complete, which logs the action through note and reads the policy
 * under the lock. It then fulfills or fails the action, or stores it so the test can settle it
 * later. Fulfill and fail are called after the lock is released, so the mutex is never held while
 * the action completes. The accessors return copies taken under the lock, so a test can read them
 * while callbacks are still arriving.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/call_provider.h"
#include "platform/mutex.h"

namespace test_support {

// A provider delegate that notes every callback, whether it ran on its
// delegate queue, and completes actions as told.
class RecordingProviderDelegate : public platform::CXProviderDelegate {
public:
    // fulfill and fail settle each action as soon as it is performed; keep leaves it unsettled and
    // stores it for kept().
    enum class Policy { fulfill, fail, keep };

    // One logged callback: call stays a default UUID for reset, activate and deactivate, and
    // session is set only for the two audio callbacks.
    struct Event {
        std::string what;  // "reset", "start", "answer", "end", "setHeld", "setMuted", "playDTMF", "activate", "deactivate"
        platform::UUID call;
        bool onDelegateQueue = false;
        platform::AVAudioSession* session = nullptr;
    };

    // queue is the one the provider was told to call this delegate on; note checks each callback
    // against it.
    explicit RecordingProviderDelegate(std::shared_ptr<platform::DispatchQueue> queue) : queue(std::move(queue)) {}

    void setPolicy(Policy newPolicy) {
        platform::MutexLock lock(mutex);
        policy = newPolicy;
    }

    std::vector<Event> events() const {
        platform::MutexLock lock(mutex);
        return log;
    }

    // Builds the names from a single events() snapshot, so the order of callbacks can be compared
    // in one expectation.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& event : events()) result.push_back(event.what);
        return result;
    }

    // Actions left incomplete under Policy::keep.
    std::vector<std::shared_ptr<platform::CXAction>> kept() const {
        platform::MutexLock lock(mutex);
        return keptActions;
    }

    void providerDidReset(platform::CXProvider&) override { note("reset", {}); }
    void performStartCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXStartCallAction>& a) override {
        complete("start", a);
    }
    void performAnswerCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXAnswerCallAction>& a) override {
        complete("answer", a);
    }
    void performEndCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXEndCallAction>& a) override {
        complete("end", a);
    }
    void performSetHeldCallAction(platform::CXProvider&, const std::shared_ptr<platform::CXSetHeldCallAction>& a) override {
        complete("setHeld", a);
    }
    void performSetMutedCallAction(platform::CXProvider&,
                                   const std::shared_ptr<platform::CXSetMutedCallAction>& a) override {
        complete("setMuted", a);
    }
    void performPlayDTMFCallAction(platform::CXProvider&,
                                   const std::shared_ptr<platform::CXPlayDTMFCallAction>& a) override {
        complete("playDTMF", a);
    }
    void didActivateAudioSession(platform::CXProvider&, platform::AVAudioSession& session) override {
        note("activate", {}, &session);
    }
    void didDeactivateAudioSession(platform::CXProvider&, platform::AVAudioSession& session) override {
        note("deactivate", {}, &session);
    }

private:
    void note(std::string what, platform::UUID call, platform::AVAudioSession* session = nullptr) {
        // isCurrent is asked before taking the lock, and the entry's place in the log is fixed by
        // the push_back order.
        const bool onQueue = queue->isCurrent();
        platform::MutexLock lock(mutex);
        log.push_back({std::move(what), call, onQueue, session});
    }

    template <typename Action>
    void complete(std::string what, const std::shared_ptr<Action>& action) {
        note(std::move(what), action->callUUID());
        // The policy is read once under the lock, so a setPolicy call arriving mid-way cannot both
        // keep an action and fulfill it.
        Policy current;
        {
            platform::MutexLock lock(mutex);
            current = policy;
            if (current == Policy::keep) keptActions.push_back(action);
        }
        // Runs outside the lock, so whatever fulfilling triggers can call back into this delegate
        // without waiting on the mutex.
        if (current == Policy::fulfill) action->fulfill();
        if (current == Policy::fail) action->fail();
    }

    const std::shared_ptr<platform::DispatchQueue> queue;
    mutable platform::Mutex mutex;
    // Defaults to fulfill, so tests that never set a policy see every action complete.
    Policy policy GUARDED_BY(mutex) = Policy::fulfill;
    std::vector<Event> log GUARDED_BY(mutex);
    std::vector<std::shared_ptr<platform::CXAction>> keptActions GUARDED_BY(mutex);
};

}  // namespace test_support
