#include "tests/fakes/fake_clock_queues.h"

#include <utility>

namespace fakes {

class FakeClockQueues::Queue : public platform::DispatchQueue {
public:
    explicit Queue(std::weak_ptr<FakeClockQueues> owner) : owner(std::move(owner)) {}

    void async(platform::DispatchWork work) override { asyncAfter(platform::Seconds(0), std::move(work)); }

    void asyncAfter(platform::Seconds delay, platform::DispatchWork work) override {
        if (auto queues = owner.lock()) {
            const double deadline = queues->now() + (delay.count() > 0 ? delay.count() : 0.0);
            queues->enqueue(this, deadline, std::move(work));
        }
    }

    bool isCurrent() const override {
        auto queues = owner.lock();
        if (!queues) return false;
        std::lock_guard lock(queues->mutex);
        return queues->running == this;
    }

private:
    std::weak_ptr<FakeClockQueues> owner;
};

std::shared_ptr<FakeClockQueues> FakeClockQueues::make() {
    std::shared_ptr<FakeClockQueues> queues(new FakeClockQueues());
    queues->main = std::make_shared<Queue>(queues);
    return queues;
}

std::shared_ptr<platform::DispatchQueue> FakeClockQueues::mainQueue() { return main; }

std::shared_ptr<platform::DispatchQueue> FakeClockQueues::makeSerialQueue(const std::string&) {
    return std::make_shared<Queue>(weak_from_this());
}

void FakeClockQueues::enqueue(const Queue* queue, double deadline, platform::DispatchWork work) {
    std::lock_guard lock(mutex);
    items.emplace(std::make_tuple(deadline, sequence++), std::make_pair(queue, std::move(work)));
}

bool FakeClockQueues::runOneDueAt(double time) {
    std::pair<const Queue*, platform::DispatchWork> item;
    {
        std::lock_guard lock(mutex);
        if (items.empty() || std::get<0>(items.begin()->first) > time) return false;
        auto node = items.extract(items.begin());
        item = std::move(node.mapped());
        running = item.first;
    }
    item.second();
    std::lock_guard lock(mutex);
    running = nullptr;
    return true;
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
            std::lock_guard lock(mutex);
            if (items.empty() || std::get<0>(items.begin()->first) > target) break;
            next = std::get<0>(items.begin()->first);
            clock = next;
        }
    }
    std::lock_guard lock(mutex);
    clock = target;
}

double FakeClockQueues::now() const {
    std::lock_guard lock(mutex);
    return clock;
}

std::size_t FakeClockQueues::pendingCount() const {
    std::lock_guard lock(mutex);
    return items.size();
}

}  // namespace fakes
