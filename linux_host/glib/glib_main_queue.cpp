#include "linux_host/glib/glib_main_queue.h"

#include <glib.h>

#include <cmath>
#include <deque>
#include <mutex>
#include <utility>

namespace linuxhost {

// Items go into one FIFO guarded by a mutex, and a single idle source drains
// it; the order of GLib's own sources between threads is thereby irrelevant.
struct GLibMainQueue::State {
    explicit State(GMainContext* context) : context(g_main_context_ref(context)) {}
    ~State() { g_main_context_unref(context); }

    GMainContext* context;
    std::mutex mutex;
    std::deque<platform::DispatchWork> items;
    bool drainScheduled = false;
    bool closed = false;

    void push(platform::DispatchWork work, const std::shared_ptr<State>& self);
    void drain();
};

namespace {

// Source user data: a strong reference to the queue state, released by GLib.
template <typename T>
gpointer holdShared(const std::shared_ptr<T>& pointer) {
    return new std::shared_ptr<T>(pointer);
}

template <typename T>
void releaseShared(gpointer data) {
    delete static_cast<std::shared_ptr<T>*>(data);
}

}  // namespace

void GLibMainQueue::State::push(platform::DispatchWork work, const std::shared_ptr<State>& self) {
    {
        std::lock_guard lock(mutex);
        if (closed) return;
        items.push_back(std::move(work));
        if (drainScheduled) return;
        drainScheduled = true;
    }
    GSource* source = g_idle_source_new();
    // Default priority, like input and timers: idle priority would let a
    // busy page starve the queue.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<State>*>(data))->drain();
            return G_SOURCE_REMOVE;
        },
        holdShared(self), releaseShared<State>);
    g_source_attach(source, context);
    g_source_unref(source);
}

void GLibMainQueue::State::drain() {
    // Only the items queued so far: items that queue more work run that work
    // on a later turn of the loop, after what GLib has pending meanwhile.
    std::deque<platform::DispatchWork> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(items);
        drainScheduled = false;
    }
    for (auto& work : batch) {
        work();
        work = nullptr;
    }
}

GLibMainQueue::GLibMainQueue(GMainContext* context)
    : state(std::make_shared<State>(context ? context : g_main_context_default())) {}

GLibMainQueue::~GLibMainQueue() {
    std::deque<platform::DispatchWork> dropped;
    std::lock_guard lock(state->mutex);
    state->closed = true;
    dropped.swap(state->items);
}

void GLibMainQueue::async(platform::DispatchWork work) {
    if (work) state->push(std::move(work), state);
}

void GLibMainQueue::asyncAfter(platform::Seconds delay, platform::DispatchWork work) {
    if (!work) return;
    if (delay.count() <= 0) {
        async(std::move(work));
        return;
    }
    // Rounded up, so that an item never runs before its deadline.
    const auto milliseconds = static_cast<guint>(std::ceil(delay.count() * 1000.0));
    struct Delayed {
        std::shared_ptr<State> state;
        platform::DispatchWork work;
    };
    GSource* source = g_timeout_source_new(milliseconds);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* delayed = static_cast<Delayed*>(data);
            delayed->state->push(std::move(delayed->work), delayed->state);
            return G_SOURCE_REMOVE;
        },
        new Delayed{state, std::move(work)}, [](gpointer data) { delete static_cast<Delayed*>(data); });
    g_source_attach(source, state->context);
    g_source_unref(source);
}

bool GLibMainQueue::isCurrent() const { return g_main_context_is_owner(state->context); }

}  // namespace linuxhost
