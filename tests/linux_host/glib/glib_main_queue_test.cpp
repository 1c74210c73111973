/*
 * Tests the GLib main queue against a private GMainContext that the test thread iterates itself,
 * so queued items run only when the test calls g_main_context_iteration. The fixture builds the
 * context before the queue and tears down in reverse: it drops the queue, drains whatever is still
 * due without blocking, then releases the context. The tests cover ordering from one thread and
 * from several threads, delayed items, items that queue more work, waking a loop blocked on
 * another thread, and dropping waiting items when the queue is destroyed. isCurrent is checked to
 * be true inside items and false on sender threads and between iterations.
 */
#include "linux_host/glib/glib_main_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A private main context, iterated by the test's own thread.
class GLibMainQueueTest : public ::testing::Test {
protected:
    // `context` is declared before `queue`, so the context already exists when the queue is
    // constructed with it.
    GLibMainQueueTest() : context(g_main_context_new()), queue(std::make_unique<linuxhost::GLibMainQueue>(context)) {}
    ~GLibMainQueueTest() override {
        // The queue is dropped before the drain. Each iteration that dispatches something returns
        // true, so the loop ends only when nothing is left to run before the context's reference
        // goes.
        queue.reset();
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_unref(context);
    }

    // Iterates the context until `done` holds or the wait ends.
    template <typename Predicate>
    bool iterateUntil(Predicate done, std::chrono::milliseconds timeout = 5s) {
        // Each turn never blocks, and the 1 ms sleep keeps the loop from spinning. Returning false
        // on timeout lets the caller's ASSERT fail instead of hanging.
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            g_main_context_iteration(context, FALSE);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    GMainContext* context;
    std::unique_ptr<linuxhost::GLibMainQueue> queue;
};

TEST_F(GLibMainQueueTest, RunsItemsOnTheIteratingThreadInQueuingOrder) {
    std::vector<int> order;
    // Starts true, and any item that runs while its queue is not current clears it.
    std::atomic<bool> currentInside{true};
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            if (!queue->isCurrent()) currentInside = false;
            order.push_back(i);
        });
    }
    EXPECT_TRUE(order.empty()) << "async must not run the item before returning";
    ASSERT_TRUE(iterateUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(queue->isCurrent()) << "nobody owns the context between iterations";
}

TEST_F(GLibMainQueueTest, ItemsQueuedFromOtherThreadsArriveInEachSendersOrder) {
    // Values are s*100+i, so value/100 gives the sender, e.g. 150 came from sender 1. Only each
    // sender's own order is checked, and senders may interleave.
    constexpr int senders = 3;
    constexpr int perSender = 100;
    std::vector<int> received;
    std::atomic<bool> currentOnSender{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            if (queue->isCurrent()) currentOnSender = true;
            for (int i = 0; i < perSender; ++i) queue->async([&, value = s * perSender + i] { received.push_back(value); });
        });
    }
    // All 300 items are queued before the test thread iterates, so `received` is only touched by
    // that thread.
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(iterateUntil([&] { return received.size() == senders * perSender; }));
    EXPECT_FALSE(currentOnSender);
    std::vector<int> last(senders, -1);
    for (int value : received) {
        EXPECT_GT(value, last[static_cast<std::size_t>(value / perSender)]);
        last[static_cast<std::size_t>(value / perSender)] = value;
    }
}

TEST_F(GLibMainQueueTest, DelayedItemRunsAfterItsDeadlineAndAfterItemsAlreadyDue) {
    std::vector<int> order;
    const auto start = Clock::now();
    long long delayedAfterMs = 0;
    // Queued first with a 0.1 s delay, yet it must run after the immediate item queued next, and
    // at least 100 ms after `start`.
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
        // Queued from inside an item, this goes behind "second", which was already waiting.
        queue->async([&] { order.push_back("queued by first"); });
    });
    queue->async([&] { order.push_back("second"); });
    ASSERT_TRUE(iterateUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "queued by first"}));
}

TEST_F(GLibMainQueueTest, WakesALoopBlockedOnAnotherThread) {
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread looper([&] {
        // The looper makes the context its thread default and blocks in the loop. The item then
        // comes from the test thread, so async must wake the blocked loop, and join returns only
        // after the item quits it.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    while (!g_main_loop_is_running(loop)) std::this_thread::sleep_for(1ms);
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
    // Both closures hold `token`, so a use count of 1 after the drain shows they were destroyed,
    // not merely skipped. The 20 ms sleep passes the 10 ms deadline, so a timer still attached
    // would be due.
    auto token = std::make_shared<int>(0);
    bool ran = false;
    queue->async([&ran, token] { ran = true; });
    queue->asyncAfter(platform::Seconds(0.01), [&ran, token] { ran = true; });
    queue.reset();
    std::this_thread::sleep_for(20ms);
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
