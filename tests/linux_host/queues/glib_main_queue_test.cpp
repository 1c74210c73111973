/*
 * Drives GLibMainQueue on a private GMainContext that the test thread iterates by hand. Items run
 * only when the context is iterated, in queuing order, in each sender's order across threads,
 * after their delay, and not at all once the queue is destroyed. A loop blocked on another thread
 * is woken. GLibQueueRig feeds the shared check table, comparing the runOn and onQueueThread
 * checks across the places where code can run. Teardown destroys the queues, drains the context
 * without blocking, and only then unrefs it.
 */
#include "linux_host/queues/glib_main_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/main_context_wait.h"
#include "tests/support/queue_check_table.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A private main context, iterated by the test's own thread.
class GLibMainQueueTest : public ::testing::Test {
protected:
    GLibMainQueueTest() : context(g_main_context_new()), queue(std::make_unique<linux_host::GLibMainQueue>(context)) {}
    // The queue goes first; the non-blocking drain then dispatches what is still attached before
    // the fixture drops its context reference.
    ~GLibMainQueueTest() override {
        queue.reset();
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_unref(context);
    }

    template <typename Predicate>
    bool iterateUntil(Predicate done, std::chrono::milliseconds limit = 5s) {
        return test_support::iterateUntil(context, done, limit);
    }

    // Runs `loop` on a thread of its own until it quits; returns once the
    // loop has dispatched a source of its own, so it is running.
    std::thread runOnAnotherThread(GMainLoop* loop) {
        // `running` lives on this stack frame, and the wait below keeps it alive until the idle
        // callback has set it.
        std::promise<void> running;
        auto isRunning = running.get_future();
        // The idle source is attached before the thread starts, so once it fires, the loop has
        // taken the context and is dispatching.
        GSource* first = g_idle_source_new();
        g_source_set_callback(
            first,
            [](gpointer data) -> gboolean {
                static_cast<std::promise<void>*>(data)->set_value();
                return G_SOURCE_REMOVE;
            },
            &running, nullptr);
        g_source_attach(first, context);
        g_source_unref(first);
        std::thread looper([this, loop] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
        isRunning.wait();
        return looper;
    }

    GMainContext* context;
    std::unique_ptr<linux_host::GLibMainQueue> queue;
};

TEST_F(GLibMainQueueTest, RunsItemsOnTheIteratingThreadInQueuingOrder) {
    std::vector<int> order;
    // Starts true and flips to false if any item runs while the queue is not current.
    std::atomic<bool> currentInside{true};
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            if (!queue->isCurrent()) currentInside = false;
            order.push_back(i);
        });
    }
    // async must not run the item before returning.
    EXPECT_TRUE(order.empty()) << "async must not run the item before returning";
    ASSERT_TRUE(iterateUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(queue->isCurrent()) << "nobody owns the context between iterations";
}

TEST_F(GLibMainQueueTest, ItemsQueuedFromOtherThreadsArriveInEachSendersOrder) {
    constexpr int senders = 3;
    constexpr int perSender = 100;
    std::vector<int> received;
    std::atomic<bool> currentOnSender{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            if (queue->isCurrent()) currentOnSender = true;
            // Each value encodes its sender and position: sender 2's item 5 is 205, and 205 / 100
            // gives back sender 2.
            for (int i = 0; i < perSender; ++i) queue->async([&, value = s * perSender + i] { received.push_back(value); });
        });
    }
    // All 300 items are queued before any iteration, and `received` is touched only by this
    // iterating thread.
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(iterateUntil([&] { return received.size() == senders * perSender; }));
    EXPECT_FALSE(currentOnSender);
    std::vector<int> last(senders, -1);
    for (int value : received) {
        // Within one sender, values must rise strictly; interleaving between senders is free.
        EXPECT_GT(value, last[static_cast<std::size_t>(value / perSender)]);
        last[static_cast<std::size_t>(value / perSender)] = value;
    }
}

TEST_F(GLibMainQueueTest, DelayedItemRunsAfterItsDeadlineAndAfterItemsAlreadyDue) {
    std::vector<int> order;
    const auto start = Clock::now();
    long long delayedAfterMs = 0;
    // The delayed item is queued first, so finishing second shows that due items overtake it. Its
    // elapsed time must also be at least 100 ms.
    queue->asyncAfter(platform::Seconds(0.1), [&] {
        delayedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        order.push_back(2);
    });
    queue->async([&] { order.push_back(1); });
    ASSERT_TRUE(iterateUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_GE(delayedAfterMs, 100);
}

TEST_F(GLibMainQueueTest, ItemQueuingMoreWorkRunsItOnALaterTurn) {
    std::vector<std::string> order;
    queue->async([&] {
        order.push_back("first");
        // Queued while "second" is already waiting, so it runs on a later turn, after "second".
        queue->async([&] { order.push_back("queued by first"); });
    });
    queue->async([&] { order.push_back("second"); });
    ASSERT_TRUE(iterateUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "queued by first"}));
}

TEST_F(GLibMainQueueTest, WakesALoopBlockedOnAnotherThread) {
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread looper = runOnAnotherThread(loop);
    std::atomic<bool> ranOnLooper{false};
    queue->async([&] {
        ranOnLooper = queue->isCurrent();
        g_main_loop_quit(loop);
    });
    looper.join();
    g_main_loop_unref(loop);
    EXPECT_TRUE(ranOnLooper);
}

TEST_F(GLibMainQueueTest, DestroyedQueueDropsItsWaitingItems) {
    auto token = std::make_shared<int>(0);
    bool ran = false;
    // Lets the test know when the delayed item is let go, run or not.
    bool delayedReleased = false;
    // The null pointer with a custom deleter marks the moment the last copy of releaseMark dies.
    std::shared_ptr<void> releaseMark(nullptr, [&](void*) { delayedReleased = true; });
    queue->async([&ran, token] { ran = true; });
    queue->asyncAfter(platform::Seconds(0.01), [&ran, token, releaseMark] { ran = true; });
    // Dropping the test's copy leaves the delayed item's capture as the only owner.
    releaseMark.reset();
    // Destroyed before any iteration, so neither item has had a chance to run.
    queue.reset();
    ASSERT_TRUE(iterateUntil([&] { return delayedReleased; }));
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_FALSE(ran);
    // A use count of 1 shows that both items' copies of `token` were destroyed with them.
    EXPECT_EQ(token.use_count(), 1);
}

// The main queue shares its thread with GLib's other sources: they run
// outside its items, but never at the same time as one.
class GLibQueueRig final : public test_support::QueueRig {
public:
    // `context` is declared before `checked` and `other`, so it is set before their initializers
    // use it.
    GLibQueueRig() : context(g_main_context_new()) {}
    ~GLibQueueRig() override {
        // Both queues go before the drain and the unref, as in the fixture.
        checked.reset();
        other.reset();
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_unref(context);
    }

    std::shared_ptr<platform::DispatchQueue> queue() override { return checked; }

    void runIn(test_support::Place place, const std::function<void()>& code) override {
        using test_support::Place;
        // runIn blocks, iterating the context until `done` is set by whichever path runs `code`.
        bool done = false;
        auto thenDone = [&] {
            code();
            done = true;
        };
        switch (place) {
            case Place::queueItem: checked->async(thenDone); break;
            case Place::otherQueueItem: other->async(thenDone); break;
            // `code` runs on another thread while an item of `checked` occupies the loop's thread.
            case Place::otherThreadDuringItem:
                checked->async([&] {
                    onAnotherThread(code);
                    done = true;
                });
                break;
            // Runs with no iteration at all, before any loop owns the context.
            case Place::idleTestThread: code(); return;
            // A plain GLib idle source, not a queue item. Its data points at `thenDone` on this
            // frame, which the iteration below keeps alive.
            case Place::loopCallback: {
                GSource* source = g_idle_source_new();
                g_source_set_callback(
                    source,
                    [](gpointer data) -> gboolean {
                        (*static_cast<decltype(thenDone)*>(data))();
                        return G_SOURCE_REMOVE;
                    },
                    &thenDone, nullptr);
                g_source_attach(source, context);
                g_source_unref(source);
                break;
            }
        }
        while (!done) g_main_context_iteration(context, TRUE);
    }

private:
    GMainContext* context;
    std::shared_ptr<platform::DispatchQueue> checked = std::make_shared<linux_host::GLibMainQueue>(context, "glib.checked");
    // Another queue on the same context: its items are not the checked
    // queue's, but they run on its thread.
    std::shared_ptr<platform::DispatchQueue> other = std::make_shared<linux_host::GLibMainQueue>(context, "glib.other");
};

TEST(GLibMainQueueCheckTest, ItemsAreItsOwnAndTheLoopsThreadIsItsThread) {
    if (!SOFTPHONE_QUEUE_CHECKS) GTEST_SKIP() << "built without queue checks";
    using test_support::Check;
    using test_support::Place;
    GLibQueueRig rig;
    // runOn holds only inside the checked queue's own items. onQueueThread holds anywhere on the
    // context's thread, including other sources and before the loop runs, but not on another
    // thread.
    test_support::expectCheckCases(rig, {
                                           {Place::queueItem, Check::runOn, true},
                                           {Place::queueItem, Check::onQueueThread, true},
                                           {Place::otherQueueItem, Check::runOn, false},
                                           {Place::otherQueueItem, Check::onQueueThread, true},
                                           {Place::otherThreadDuringItem, Check::runOn, false},
                                           {Place::otherThreadDuringItem, Check::onQueueThread, false},
                                           // Before the loop runs, as at start-up.
                                           {Place::idleTestThread, Check::runOn, false},
                                           {Place::idleTestThread, Check::onQueueThread, true},
                                           {Place::loopCallback, Check::runOn, false},
                                           {Place::loopCallback, Check::onQueueThread, true},
                                       });
}

TEST_F(GLibMainQueueTest, ItsMakersThreadIsNotItsThreadWhileAnotherThreadRunsTheLoop) {
    if (!SOFTPHONE_QUEUE_CHECKS) GTEST_SKIP() << "built without queue checks";
    test_support::CapturedCheckFailures captured;
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread looper = runOnAnotherThread(loop);
    // The test thread made the queue, but another thread owns the loop, so exactly one check
    // failure must be captured.
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(queue.get());
    std::atomic<bool> onLooper{false};
    queue->async([&] {
        // On the looper thread, the item must see itself on the queue's thread.
        onLooper = queue->isOnQueueThread();
        g_main_loop_quit(loop);
    });
    looper.join();
    g_main_loop_unref(loop);
    EXPECT_TRUE(onLooper);
    EXPECT_EQ(captured.take().size(), 1u);
}

}  // namespace
