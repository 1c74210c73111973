#pragma once

// A std::mutex that clang's thread-safety analysis knows, and its scoped
// lock. Data a mutex guards says so with GUARDED_BY (thread_annotations.h),
// and a clang build fails when it is touched without the lock held.
//
//     mutable platform::Mutex mutex;
//     std::vector<Item> items GUARDED_BY(mutex);
//
//     void add(Item item) {
//         platform::MutexLock lock(mutex);
//         items.push_back(std::move(item));
//     }

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/thread_annotations.h"

namespace platform {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    // The lock waits on condition variables, which take a std::mutex.
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds `mutex` from construction to the end of the scope, unless let go
// for a while with unlock() and lock().
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() RELEASE() = default;
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() { lock_.unlock(); }
    void lock() ACQUIRE() { lock_.lock(); }

    // Waits on `condition`. The mutex is let go while waiting and held again
    // on return; to the analysis it stays held, which is what the caller
    // sees. A predicate that reads guarded data says so on its lambda:
    //
    //     lock.waitFor(changed, 5s, [&]() REQUIRES(mutex) { return done; });
    void wait(std::condition_variable& condition) { condition.wait(lock_); }

    template <typename Clock, typename Duration>
    std::cv_status waitUntil(std::condition_variable& condition,
                             const std::chrono::time_point<Clock, Duration>& deadline) {
        return condition.wait_until(lock_, deadline);
    }

    // Returns whether `ready()` held before `timeout` ran out.
    template <typename Rep, typename Period, typename Predicate>
    bool waitFor(std::condition_variable& condition, const std::chrono::duration<Rep, Period>& timeout,
                 Predicate ready) {
        return condition.wait_for(lock_, timeout, std::move(ready));
    }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace platform
