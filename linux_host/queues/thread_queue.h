#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch.h"

namespace linux_host {

// A serial queue with a thread of its own. Items run one at a time in the
// order they were queued; a delayed item joins that order once its deadline
// has passed. Destroying the queue lets the running item finish and drops the
// items still waiting.
class ThreadQueue final : public platform::DispatchQueue {
public:
    explicit ThreadQueue(std::string label);
    ~ThreadQueue() override;
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    void async(platform::DispatchWork work) override;
    void asyncAfter(platform::Seconds delay, platform::DispatchWork work) override;
    // Its thread runs nothing but its items.
    bool isCurrent() const override;
    std::string label() const override { return name; }

private:
    struct State;

    const std::string name;
    // Shared with the thread, which may outlive this object when the last
    // owner lets go of the queue from one of its own items.
    std::shared_ptr<State> state;
    std::thread worker;
};

class ThreadQueueFactory final : public platform::DispatchQueueFactory {
public:
    std::shared_ptr<platform::DispatchQueue> makeSerialQueue(const std::string& label) override;
};

}  // namespace linux_host
