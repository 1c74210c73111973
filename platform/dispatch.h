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
class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;

    virtual void async(DispatchWork work) = 0;
    virtual void asyncAfter(Seconds delay, DispatchWork work) = 0;

    // True while the calling thread is running an item of this queue.
    virtual bool isCurrent() const = 0;
};

// Makes serial queues that run on threads of their own (or, in tests, on
// whatever drives them).
class DispatchQueueFactory {
public:
    virtual ~DispatchQueueFactory() = default;
    virtual std::shared_ptr<DispatchQueue> makeSerialQueue(const std::string& label) = 0;
};

}  // namespace platform
