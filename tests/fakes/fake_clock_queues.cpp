/*
 * Runs queued work on a virtual clock from one ordered map keyed by (deadline, sequence). Each
 * Queue holds only a weak link to the factory and puts its work into that shared map. Nothing runs
 * until runUntilIdle, runOne or advance is called, and then it runs on the calling thread. The
 * running and runningOn fields are saved and restored around each item, so isCurrent stays right
 * when items run nested.
 */
#include "tests/fakes/fake_clock_queues.h"

#include <thread>
#include <utility>

namespace test_support {

class FakeClockQueues::Queue : public platform::DispatchQueue {
public:
    Queue(std::weak_ptr<FakeClockQueues> owner, std::string label) : owner(std::move(owner)), name(std::move(label)) {}

    void async(platform::DispatchWork work) override { asyncAfter(platform::Seconds(0), std::move(work)); }

    void asyncAfter(platform::Seconds delay, platform::DispatchWork work) override {
        // Once the factory is gone, the work is dropped without running.
        if (auto queues = owner.lock()) {
            // Negative delays become zero, so at clock 3 a delay of -2 is due at 3, never in the
            // past.
            const double deadline = queues->now() + (delay.count() > 0 ? delay.count() : 0.0);
            queues->enqueue(this, deadline, std::move(work));
        }
    }

    bool isCurrent() const override {
        auto queues = owner.lock();
        if (!queues) return false;
        platform::MutexLock lock(queues->mutex);
        // Both must match: the same queue running on another thread is not current.
        return queues->running == this && queues->runningOn == std::this_thread::get_id();
    }

    std::string label() const override { return name; }

private:
    std::weak_ptr<FakeClockQueues> owner;
    const std::string name;
};

std::shared_ptr<FakeClockQueues> FakeClockQueues::make() {
    // The constructor is private, so make_shared cannot be used here. The factory must be owned by
    // a shared_ptr before the main queue can take a weak link to it.
    std::shared_ptr<FakeClockQueues> queues(new FakeClockQueues());
    queues->main = std::make_shared<Queue>(queues, "main");
    return queues;
}

std::shared_ptr<platform::DispatchQueue> FakeClockQueues::mainQueue() { return main; }

std::shared_ptr<platform::DispatchQueue> FakeClockQueues::makeSerialQueue(const std::string& label) {
    return std::make_shared<Queue>(weak_from_this(), label);
}

void FakeClockQueues::enqueue(const Queue* queue, double deadline, platform::DispatchWork work) {
    platform::MutexLock lock(mutex);
    // The sequence breaks ties, so two items due at 5 run in the order they were queued.
    items.emplace(std::make_tuple(deadline, sequence++), std::make_pair(queue, std::move(work)));
}

bool FakeClockQueues::runOneDueAt(double time) {
    std::pair<const Queue*, platform::DispatchWork> item;
    // An item that drives the queues itself runs others inside it; its own
    // queue is current again once they are done.
    const Queue* outerQueue;
    std::thread::id outerThread;
    {
        platform::MutexLock lock(mutex);
        // Items due after `time` stay queued: at clock 2, an item due at 2.5 does not run.
        if (items.empty() || std::get<0>(items.begin()->first) > time) return false;
        auto node = items.extract(items.begin());
        item = std::move(node.mapped());
        outerQueue = running;
        outerThread = runningOn;
        running = item.first;
        runningOn = std::this_thread::get_id();
    }
    // The lock is released before the work runs, so it can queue more work or read the clock.
    item.second();
    // Destroys the work here, while its queue is still recorded as running, rather than at the end
    // of the function.
    item.second = nullptr;
    platform::MutexLock lock(mutex);
    running = outerQueue;
    runningOn = outerThread;
    return true;
}

void FakeClockQueues::runOnMainQueue(const std::function<void()>& work) {
    const Queue* outerQueue;
    std::thread::id outerThread;
    {
        platform::MutexLock lock(mutex);
        outerQueue = running;
        outerThread = runningOn;
        running = main.get();
        runningOn = std::this_thread::get_id();
    }
    work();
    platform::MutexLock lock(mutex);
    running = outerQueue;
    runningOn = outerThread;
}

void FakeClockQueues::runUntilIdle() {
    while (runOneDueAt(now())) {
    }
}

void FakeClockQueues::advance(platform::Seconds delay) {
    const double target = now() + delay.count();
    for (;;) {
        runUntilIdle();
        double next;
        {
            platform::MutexLock lock(mutex);
            // The clock jumps to the earliest deadline within the target, and the next pass runs
            // everything due then. From 0, advance(10) with items at 3 and 7 sets the clock to 3,
            // then 7, then 10.
            if (items.empty() || std::get<0>(items.begin()->first) > target) break;
            next = std::get<0>(items.begin()->first);
            clock = next;
        }
    }
    platform::MutexLock lock(mutex);
    // The clock ends at the target even when no item was due there.
    clock = target;
}

double FakeClockQueues::now() const {
    platform::MutexLock lock(mutex);
    return clock;
}

std::size_t FakeClockQueues::pendingCount() const {
    platform::MutexLock lock(mutex);
    return items.size();
}

}  // namespace test_support
