/*
 * Runs dispatch work on real threads for simulation tests. Each ThreadQueue owns one worker thread
 * that takes items from a map ordered by due time, then by posting sequence, so items due at the
 * same moment run in the order they were posted. async and asyncAfter insert under the mutex and
 * wake the worker. run() holds the mutex except while an item runs, and sets busy meanwhile so
 * idle() never reports quiet mid-item. ThreadQueues makes such queues, keeps each one it made, and
 * polls them until all look idle on two passes in a row.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/dispatch.h"
#include "platform/mutex.h"

namespace test_support {

// A serial queue on a thread of its own, as the host's queues are.
class ThreadQueue final : public platform::DispatchQueue {
public:
    // The thread starts in the body, after every member is built, because run() takes the mutex
    // and reads items at once.
    explicit ThreadQueue(std::string label) : name(std::move(label)) { worker = std::thread([this] { run(); }); }

    // Stopping ends the loop only once items is empty, so destruction waits for every queued item,
    // delayed ones included, to come due and run before join returns.
    ~ThreadQueue() override {
        {
            platform::MutexLock lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }

    void async(platform::DispatchWork work) override { asyncAfter(platform::Seconds(0), std::move(work)); }

    void asyncAfter(platform::Seconds delay, platform::DispatchWork work) override {
        // From async the delay is zero, so due is at or before the worker's next now() reading and
        // the item runs as soon as it reaches the front.
        const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
        {
            platform::MutexLock lock(mutex);
            // The sequence breaks ties: two items due at the same instant keep their posting
            // order, and their map keys never collide.
            items.emplace(std::make_tuple(due, sequence++), std::move(work));
        }
        wake.notify_all();
    }

    bool isCurrent() const override { return std::this_thread::get_id() == worker.get_id(); }
    std::string label() const override { return name; }

    // True when nothing is queued or running.
    bool idle() const {
        platform::MutexLock lock(mutex);
        return items.empty() && !busy;
    }

private:
    using Clock = std::chrono::steady_clock;

    void run() {
        platform::MutexLock lock(mutex);
        for (;;) {
            if (items.empty()) {
                if (stopping) return;
                lock.wait(wake);
                continue;
            }
            const auto due = std::get<0>(items.begin()->first);
            // Only the front item is checked, because no later key can be due sooner.
            if (due > Clock::now()) {
                // A new post also wakes this wait, so an item posted with an earlier due time is
                // picked up instead of waiting for the old deadline.
                lock.waitUntil(wake, due);
                continue;
            }
            auto work = std::move(items.begin()->second);
            items.erase(items.begin());
            busy = true;
            // The lock is released while work runs so that work can post to this queue, or another
            // thread can call idle(), without blocking on the mutex.
            lock.unlock();
            work();
            // Work and its captures are destroyed before busy is cleared, so anything their
            // destructors post lands while the queue still reads as busy.
            work = nullptr;
            lock.lock();
            busy = false;
        }
    }

    const std::string name;
    mutable platform::Mutex mutex;
    std::condition_variable wake;
    std::map<std::tuple<Clock::time_point, std::uint64_t>, platform::DispatchWork> items GUARDED_BY(mutex);
    std::uint64_t sequence GUARDED_BY(mutex) = 0;
    bool busy GUARDED_BY(mutex) = false;
    bool stopping GUARDED_BY(mutex) = false;
    std::thread worker;
};

class ThreadQueues final : public platform::DispatchQueueFactory {
public:
    std::shared_ptr<platform::DispatchQueue> makeSerialQueue(const std::string& label) override {
        auto queue = std::make_shared<ThreadQueue>(label);
        platform::MutexLock lock(mutex);
        // made keeps a reference to each queue, so waitUntilIdle still sees queues whose other
        // owners have let go.
        made.push_back(queue);
        return queue;
    }

    // Waits until every queue has been idle in two passes in a row, so work
    // that one queue posts to another is waited for too.
    void waitUntilIdle() {
        // quietPasses counts consecutive all-idle passes. A busy queue resets it to 0, so with A
        // idle and B busy the count goes 0, 0, then 1, 2 once B settles.
        int quietPasses = 0;
        while (quietPasses < 2) {
            bool quiet = true;
            // quiet sits on the right of && so idle() is asked of each queue, not only up to the
            // first busy one.
            for (const auto& queue : queues()) quiet = queue->idle() && quiet;
            quietPasses = quiet ? quietPasses + 1 : 0;
            // The sleep spaces the passes apart, so work posted between them shows up as a queued
            // item on the next pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    // A copy is returned so idle() runs without the factory's mutex held, and a queue made during
    // the loop does not disturb the iteration.
    std::vector<std::shared_ptr<ThreadQueue>> queues() {
        platform::MutexLock lock(mutex);
        return made;
    }

    platform::Mutex mutex;
    std::vector<std::shared_ptr<ThreadQueue>> made GUARDED_BY(mutex);
};

}  // namespace test_support
