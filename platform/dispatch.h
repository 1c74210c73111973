#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {

using DispatchWork = std::function<void()>;
using Seconds = std::chrono::duration<double>;

// A queue that runs work items one at a time, in the order they were queued
// (delayed items once their deadline has passed).
//
// Which code runs on a queue, as its checks (queue_check.h) see it:
// - `isCurrent`: the calling thread is running an item of this queue. What
//   a queue's own items do, and what is delivered to a queue (delegate
//   callbacks, completions), is checked with it.
// - `isOnQueueThread`: the calling thread is the queue's thread, so nothing
//   it does can overlap one of the queue's items. For a queue with a thread
//   of its own this is the same as `isCurrent`. The main queue shares its
//   thread with the event loop that runs its items: the toolkit's and the
//   web view's callbacks run there between items, outside any item, and the
//   thread's own start-up code runs before the loop does. Code that such
//   callbacks or start-up reach is checked with this.
class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;

    virtual void async(DispatchWork work) = 0;
    virtual void asyncAfter(Seconds delay, DispatchWork work) = 0;

    // True while the calling thread is running an item of this queue.
    virtual bool isCurrent() const = 0;
    // True while the calling thread is this queue's thread (see above).
    virtual bool isOnQueueThread() const { return isCurrent(); }

    // The name the queue was made with, for diagnostics.
    virtual std::string label() const = 0;
};

// Makes serial queues that run on threads of their own (or, in tests, on
// whatever drives them).
class DispatchQueueFactory {
public:
    virtual ~DispatchQueueFactory() = default;
    virtual std::shared_ptr<DispatchQueue> makeSerialQueue(const std::string& label) = 0;
};

}  // namespace platform
