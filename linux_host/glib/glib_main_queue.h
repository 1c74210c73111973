#pragma once

#include <memory>

#include "platform/dispatch.h"

typedef struct _GMainContext GMainContext;

namespace linuxhost {

// The main queue of the real host: items run on the thread that iterates the
// GLib main context (the default one unless another is given), strictly in
// the order they were queued from any thread; a delayed item joins that
// order once its deadline has passed.
class GLibMainQueue final : public platform::DispatchQueue {
public:
    explicit GLibMainQueue(GMainContext* context = nullptr);
    ~GLibMainQueue() override;
    GLibMainQueue(const GLibMainQueue&) = delete;
    GLibMainQueue& operator=(const GLibMainQueue&) = delete;

    void async(platform::DispatchWork work) override;
    void asyncAfter(platform::Seconds delay, platform::DispatchWork work) override;
    // True on the thread that currently owns (iterates) the context.
    bool isCurrent() const override;

private:
    struct State;
    // Shared with the sources attached to the context, which may fire after
    // this object has gone.
    std::shared_ptr<State> state;
};

}  // namespace linuxhost
