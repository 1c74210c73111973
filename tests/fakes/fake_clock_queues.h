#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "platform/dispatch.h"
#include "platform/mutex.h"

namespace test_support {

// Deterministic queues on one virtual clock: the main queue and every serial
// queue made here run on the thread that calls `runUntilIdle` or `advance`,
// in the order (deadline, order of queuing). Nothing ever sleeps.
class FakeClockQueues : public platform::DispatchQueueFactory,
                        public std::enable_shared_from_this<FakeClockQueues> {
public:
    static std::shared_ptr<FakeClockQueues> make();

    std::shared_ptr<platform::DispatchQueue> mainQueue();
    std::shared_ptr<platform::DispatchQueue> makeSerialQueue(const std::string& label) override;

    // Runs every item that is due now, including those queued meanwhile.
    void runUntilIdle();
    // Runs the first item that is due now, if any; true when one ran.
    bool runOne() { return runOneDueAt(now()); }
    // Moves the clock forward, running each item when its deadline comes.
    void advance(platform::Seconds delay);
    // Seconds since the clock started.
    double now() const;
    // Runs `work` at once as an item of the main queue, ahead of everything
    // queued: what a main-loop callback (start-up, a window's event) does.
    void runOnMainQueue(const std::function<void()>& work);
    // Items queued and not yet run, due or not.
    std::size_t pendingCount() const;

private:
    class Queue;
    friend class Queue;
    FakeClockQueues() = default;

    void enqueue(const Queue* queue, double deadline, platform::DispatchWork work);
    bool runOneDueAt(double time);

    mutable platform::Mutex mutex;
    double clock GUARDED_BY(mutex) = 0.0;
    std::uint64_t sequence GUARDED_BY(mutex) = 0;
    std::map<std::tuple<double, std::uint64_t>, std::pair<const Queue*, platform::DispatchWork>> items
        GUARDED_BY(mutex);
    std::shared_ptr<Queue> main;
    // The queue whose item is running, and the thread running it.
    const Queue* running GUARDED_BY(mutex) = nullptr;
    std::thread::id runningOn GUARDED_BY(mutex);
};

}  // namespace test_support
