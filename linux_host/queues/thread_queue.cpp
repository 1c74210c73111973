#include "linux_host/queues/thread_queue.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "platform/mutex.h"

namespace linux_host {

struct ThreadQueue::State {
    using Clock = std::chrono::steady_clock;
    // Keyed by (deadline, order of queuing), so that items due at the same
    // moment keep the order in which they were queued.
    using Key = std::tuple<Clock::time_point, std::uint64_t>;

    platform::Mutex mutex;
    std::condition_variable wake;
    std::map<Key, platform::DispatchWork> items GUARDED_BY(mutex);
    std::uint64_t sequence GUARDED_BY(mutex) = 0;
    bool stopping GUARDED_BY(mutex) = false;

    void run(const std::string& name);
};

void ThreadQueue::State::run(const std::string& name) {
    // Linux limits thread names to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    platform::MutexLock lock(mutex);
    for (;;) {
        if (stopping) return;
        if (items.empty()) {
            lock.wait(wake);
            continue;
        }
        const auto deadline = std::get<0>(items.begin()->first);
        if (deadline > Clock::now()) {
            lock.waitUntil(wake, deadline);
            continue;
        }
        auto work = std::move(items.extract(items.begin()).mapped());
        lock.unlock();
        work();
        // What the item captured is released before the lock is taken again:
        // a destructor among them may queue more work or end the queue.
        work = nullptr;
        lock.lock();
    }
}

ThreadQueue::ThreadQueue(std::string label) : name(std::move(label)), state(std::make_shared<State>()) {
    worker = std::thread([state = state, name = name] { state->run(name); });
}

ThreadQueue::~ThreadQueue() {
    std::map<State::Key, platform::DispatchWork> dropped;
    {
        platform::MutexLock lock(state->mutex);
        state->stopping = true;
        dropped.swap(state->items);
    }
    state->wake.notify_all();
    // The thread cannot wait for itself; it ends on its own after this item.
    if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
    } else {
        worker.join();
    }
}

void ThreadQueue::async(platform::DispatchWork work) { asyncAfter(platform::Seconds(0), std::move(work)); }

void ThreadQueue::asyncAfter(platform::Seconds delay, platform::DispatchWork work) {
    if (!work) return;
    auto deadline = State::Clock::now();
    if (delay.count() > 0) deadline += std::chrono::ceil<State::Clock::duration>(delay);
    {
        platform::MutexLock lock(state->mutex);
        if (state->stopping) return;
        state->items.emplace(State::Key{deadline, state->sequence++}, std::move(work));
    }
    state->wake.notify_one();
}

bool ThreadQueue::isCurrent() const { return worker.get_id() == std::this_thread::get_id(); }

std::shared_ptr<platform::DispatchQueue> ThreadQueueFactory::makeSerialQueue(const std::string& label) {
    return std::make_shared<ThreadQueue>(label);
}

}  // namespace linux_host
