#pragma once

#include <memory>
#include <string>

#include "platform/dispatch.h"

typedef struct _GMainContext GMainContext;

namespace linux_host {

// The main queue of the real host: items run on the thread that iterates the
// GLib main context (the default one unless another is given), strictly in
// the order they were queued from any thread; a delayed item joins that
// order once its deadline has passed.
//
// Made on the thread that will iterate the context: the host's main thread.
class GLibMainQueue final : public platform::DispatchQueue {
public:
    explicit GLibMainQueue(GMainContext* context = nullptr, std::string label = "main");
    ~GLibMainQueue() override;
    GLibMainQueue(const GLibMainQueue&) = delete;
    GLibMainQueue& operator=(const GLibMainQueue&) = delete;

    void async(platform::DispatchWork work) override;
    void asyncAfter(platform::Seconds delay, platform::DispatchWork work) override;
    // True while one of this queue's items runs; GLib's other sources on the
    // same context (signals, timeouts, I/O) are not items.
    bool isCurrent() const override;
    // True on the thread that iterates the context, whatever it dispatches,
    // and on the thread that made the queue while no thread iterates it.
    bool isOnQueueThread() const override;
    std::string label() const override { return name; }

private:
    struct State;

    const std::string name;
    // Shared with the sources attached to the context, which may fire after
    // this object has gone.
    std::shared_ptr<State> state;
};

}  // namespace linux_host
