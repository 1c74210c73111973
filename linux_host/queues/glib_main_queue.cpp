#include "linux_host/queues/glib_main_queue.h"

#include <glib.h>

#include <cmath>
#include <deque>
#include <string>
#include <thread>
#include <utility>

#include "platform/mutex.h"

namespace linux_host {

// Items go into one FIFO guarded by a mutex, and a single idle source drains
// it; the order of GLib's own sources between threads is thereby irrelevant.
struct GLibMainQueue::State {
    explicit State(GMainContext* context) : context(g_main_context_ref(context)) {}
    ~State() { g_main_context_unref(context); }

    GMainContext* context;
    const std::thread::id madeOn = std::this_thread::get_id();
    platform::Mutex mutex;
    std::deque<platform::DispatchWork> items GUARDED_BY(mutex);
    bool drainScheduled GUARDED_BY(mutex) = false;
    bool closed GUARDED_BY(mutex) = false;

    void push(platform::DispatchWork work, const std::shared_ptr<State>& self);
    void drain();
};

namespace {

// The queue whose items the calling thread is running, if any.
thread_local const void* draining = nullptr;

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
        platform::MutexLock lock(mutex);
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
        platform::MutexLock lock(mutex);
        batch.swap(items);
        drainScheduled = false;
    }
    // Restored afterwards: an item may iterate the context itself.
    const void* outer = draining;
    draining = this;
    for (auto& work : batch) {
        work();
        work = nullptr;
    }
    draining = outer;
}

GLibMainQueue::GLibMainQueue(GMainContext* context, std::string label)
    : name(std::move(label)), state(std::make_shared<State>(context ? context : g_main_context_default())) {}

GLibMainQueue::~GLibMainQueue() {
    std::deque<platform::DispatchWork> dropped;
    platform::MutexLock lock(state->mutex);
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

bool GLibMainQueue::isCurrent() const { return draining == state.get(); }

bool GLibMainQueue::isOnQueueThread() const {
    if (isCurrent() || g_main_context_is_owner(state->context)) return true;
    if (std::this_thread::get_id() != state->madeOn) return false;
    // Between iterations, and before the loop first runs, the thread that
    // made the queue is its thread as long as no other thread iterates the
    // context: taking the context for a moment tells.
    if (!g_main_context_acquire(state->context)) return false;
    g_main_context_release(state->context);
    return true;
}

}  // namespace linux_host
