#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/dispatch.h"
#include "platform/mutex.h"

namespace test_support {

// Counts the items queued on every queue it tracks, delayed ones included,
// until each has run, so a test on real threads can wait until nothing is
// left to happen instead of sleeping for a while and hoping.
class IdleTracker {
public:
    // Wraps `queue`: what is queued through the result is counted.
    std::shared_ptr<platform::DispatchQueue> track(std::shared_ptr<platform::DispatchQueue> queue);

    // True once no tracked item is waiting or running; false if that takes
    // longer than `limit`.
    bool waitUntilIdle(std::chrono::seconds limit) {
        platform::MutexLock lock(mutex);
        return lock.waitFor(idle, limit, [&]() REQUIRES(mutex) { return outstanding == 0; });
    }

private:
    class TrackedQueue;

    void added() {
        platform::MutexLock lock(mutex);
        ++outstanding;
    }
    void finished() {
        platform::MutexLock lock(mutex);
        if (--outstanding == 0) idle.notify_all();
    }

    platform::Mutex mutex;
    std::condition_variable idle;
    std::size_t outstanding GUARDED_BY(mutex) = 0;
};

class IdleTracker::TrackedQueue final : public platform::DispatchQueue {
public:
    TrackedQueue(IdleTracker& tracker, std::shared_ptr<platform::DispatchQueue> inner)
        : tracker(tracker), inner(std::move(inner)) {}

    void async(platform::DispatchWork work) override {
        tracker.added();
        inner->async(counted(std::move(work)));
    }
    void asyncAfter(platform::Seconds delay, platform::DispatchWork work) override {
        tracker.added();
        inner->asyncAfter(delay, counted(std::move(work)));
    }
    bool isCurrent() const override { return inner->isCurrent(); }
    bool isOnQueueThread() const override { return inner->isOnQueueThread(); }
    std::string label() const override { return inner->label(); }

private:
    // An item queued from inside `work`, or by a destructor of what it
    // captured, is counted before `work` is done, so the count never touches
    // zero while something is still to come.
    platform::DispatchWork counted(platform::DispatchWork work) {
        return [tracker = &tracker, work = std::move(work)]() mutable {
            work();
            work = nullptr;
            tracker->finished();
        };
    }

    IdleTracker& tracker;
    std::shared_ptr<platform::DispatchQueue> inner;
};

inline std::shared_ptr<platform::DispatchQueue> IdleTracker::track(std::shared_ptr<platform::DispatchQueue> queue) {
    return std::make_shared<TrackedQueue>(*this, std::move(queue));
}

// Makes real serial queues from `inner`, each tracked by `tracker`.
class IdleTrackedQueueFactory final : public platform::DispatchQueueFactory {
public:
    IdleTrackedQueueFactory(IdleTracker& tracker, platform::DispatchQueueFactory& inner)
        : tracker(tracker), inner(inner) {}
    std::shared_ptr<platform::DispatchQueue> makeSerialQueue(const std::string& label) override {
        return tracker.track(inner.makeSerialQueue(label));
    }

private:
    IdleTracker& tracker;
    platform::DispatchQueueFactory& inner;
};

}  // namespace test_support
