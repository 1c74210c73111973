/*
 * Tests the serial queue that runs submitted closures on a thread of its own. The tests cover the
 * order of immediate items, the deadline order of delayed ones, and that items never overlap when
 * many threads submit. They also cover teardown when the last shared owner is dropped from inside
 * an item, and that destruction drops pending items without running them. A small Recorder gathers
 * the values that items report under a mutex and lets the test block until enough have arrived, so
 * the checks only read results after the queue thread has made them. The tests expect isCurrent to
 * be true inside an item of that same queue and false anywhere else.
 */
#include "linux_host/queues/thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mutex.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Collects what the items record and lets the test wait for a count.
class Recorder {
public:
    // Notifies while still holding the lock after appending, so a waiter re-checking the count
    // cannot miss the change.
    void add(int value) {
        platform::MutexLock lock(mutex);
        values.push_back(value);
        changed.notify_all();
    }
    // Returns false if fewer than count values have arrived when the timeout runs out, so a stuck
    // queue fails the ASSERT instead of hanging the test; the predicate is checked again on every
    // wake.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        platform::MutexLock lock(mutex);
        // The predicate reads values, so it is annotated as requiring mutex for the thread-safety
        // analysis.
        return lock.waitFor(changed, timeout, [&]() REQUIRES(mutex) { return values.size() >= count; });
    }
    // Returns a copy taken under the lock, so callers can inspect it while items may still be
    // adding.
    std::vector<int> snapshot() {
        platform::MutexLock lock(mutex);
        return values;
    }

private:
    platform::Mutex mutex;
    std::condition_variable changed;
    std::vector<int> values GUARDED_BY(mutex);
};

TEST(ThreadQueue, RunsItemsInQueuingOrderOnItsOwnThread) {
    linux_host::ThreadQueue queue("test.order");
    Recorder recorder;
    // Set if any item runs on the calling thread, which the test expects never to happen.
    std::atomic<bool> sawForeignThread{false};
    std::atomic<bool> currentInside{true};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 100; ++i) {
        // Each item captures its own i by value; the queue, the recorder and the flags are
        // captured by reference and outlive the wait below.
        queue.async([&, i] {
            if (std::this_thread::get_id() == caller) sawForeignThread = true;
            if (!queue.isCurrent()) currentInside = false;
            recorder.add(i);
        });
    }
    // Waiting for all 100 values before the snapshot means the index loop below reads only filled
    // slots.
    ASSERT_TRUE(recorder.waitFor(100));
    const auto values = recorder.snapshot();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(sawForeignThread);
    EXPECT_TRUE(currentInside);
    // On the test thread, outside any item, the queue must not report itself current.
    EXPECT_FALSE(queue.isCurrent());
}

TEST(ThreadQueue, DelayedItemsWaitForTheirDeadlineAndThenKeepDeadlineOrder) {
    linux_host::ThreadQueue queue("test.delay");
    Recorder recorder;
    const auto start = Clock::now();
    std::atomic<long long> lateRanAfterMs{0};
    // Queued first with the longest delay (150 ms), then a 50 ms item, then an immediate one; the
    // expected order 1, 2, 3 reverses the queuing order, so the order must come from the
    // deadlines.
    queue.asyncAfter(platform::Seconds(0.15), [&] {
        lateRanAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        recorder.add(3);
    });
    queue.asyncAfter(platform::Seconds(0.05), [&] { recorder.add(2); });
    queue.async([&] { recorder.add(1); });
    ASSERT_TRUE(recorder.waitFor(3));
    EXPECT_EQ(recorder.snapshot(), (std::vector<int>{1, 2, 3}));
    // Measured from before any queuing, so the 150 ms lower bound holds whatever queuing cost; no
    // upper bound is checked.
    EXPECT_GE(lateRanAfterMs.load(), 150);
}

TEST(ThreadQueue, ItemsFromManyThreadsNeverOverlapAndKeepEachSendersOrder) {
    linux_host::ThreadQueue queue("test.serial");
    constexpr int senders = 4;
    constexpr int perSender = 200;
    Recorder recorder;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < perSender; ++i) {
                queue.async([&, s, i] {
                    // fetch_add returns the previous count; any nonzero value means another item
                    // was still inside its body.
                    if (running.fetch_add(1) != 0) overlapped = true;
                    // Encodes sender and sequence, for example sender 2, item 5 gives 2*200+5 =
                    // 405, and 405/200 gives back sender 2.
                    recorder.add(s * perSender + i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    // After the joins, all 800 items have been queued before the wait starts.
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(recorder.waitFor(senders * perSender));
    EXPECT_FALSE(overlapped);
    std::vector<int> lastOfSender(senders, -1);
    for (int value : recorder.snapshot()) {
        const int sender = value / perSender;
        // Each sender's values must strictly increase; items from different senders may interleave
        // in any way.
        EXPECT_GT(value, lastOfSender[static_cast<std::size_t>(sender)]);
        lastOfSender[static_cast<std::size_t>(sender)] = value;
    }
}

TEST(ThreadQueue, LastOwnerLettingGoFromItsOwnItemEndsTheQueueCleanly) {
    Recorder recorder;
    std::atomic<bool> deletedOnItsThread{false};
    // The deleter records, on the thread that lets go last, that the queue's
    // destructor has returned.
    std::shared_ptr<linux_host::ThreadQueue> queue(new linux_host::ThreadQueue("test.self"),
                                                   [&](linux_host::ThreadQueue* gone) {
                                                       // Read before delete, because gone dangles
                                                       // afterwards; it is expected true because the item's
                                                       // captured copy is the last owner and is released on
                                                       // the queue's own thread.
                                                       const bool onItsThread = gone->isCurrent();
                                                       delete gone;
                                                       // Set and recorded only after delete returns, so
                                                       // value 2 shows the destructor came back when called
                                                       // from the queue's own thread.
                                                       deletedOnItsThread = onItsThread;
                                                       recorder.add(2);
                                                   });
    std::weak_ptr<linux_host::ThreadQueue> watch = queue;
    // The item holds on until the test has let go, so that its owner is the last.
    std::promise<void> testLetGo;
    // The item holds its own copy of the shared_ptr, which keeps the queue alive after
    // queue.reset(); a shared future is copyable, unlike a plain one.
    queue->async([&recorder, owned = queue, letGo = testLetGo.get_future().share()] {
        letGo.wait();
        recorder.add(1);
    });
    // The test drops its reference before releasing the item, so the item's captured copy becomes
    // the last owner.
    queue.reset();
    testLetGo.set_value();
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.snapshot(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(deletedOnItsThread);
    // The weak pointer confirms that no owner remains.
    EXPECT_TRUE(watch.expired());
}

TEST(ThreadQueue, DestroyingDropsWaitingItemsWithoutRunningThem) {
    auto token = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    {
        linux_host::ThreadQueue queue("test.drop");
        // The 60 s delay keeps the item waiting for the whole scope, holding one extra reference
        // to token.
        queue.asyncAfter(platform::Seconds(60), [&ran, token] { ran = true; });
        // Two owners: the test's token and the copy captured in the waiting item.
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    // Back to one owner: destruction released the item's captured copy without running it.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(ThreadQueueFactory, MakesIndependentQueues) {
    linux_host::ThreadQueueFactory factory;
    auto first = factory.makeSerialQueue("test.first");
    auto second = factory.makeSerialQueue("test.second");
    Recorder recorder;
    std::mutex blocker;
    // The test holds blocker, so the first queue's item stalls on its lock_guard until
    // hold.unlock().
    std::unique_lock hold(blocker);
    // The first queue is blocked; the second still runs its item.
    first->async([&] { std::lock_guard wait(blocker); recorder.add(1); });
    std::atomic<bool> secondIsNotFirst{false};
    // Checking both queues from inside this item shows that isCurrent tells one queue's thread
    // from another's.
    second->async([&] {
        secondIsNotFirst = second->isCurrent() && !first->isCurrent();
        recorder.add(2);
    });
    ASSERT_TRUE(recorder.waitFor(1));
    // Only 2 has arrived, which shows the second queue ran while the first was still stuck.
    EXPECT_EQ(recorder.snapshot(), std::vector<int>{2});
    EXPECT_TRUE(secondIsNotFirst);
    hold.unlock();
    // Releasing the lock lets the first item finish, so both queues are idle before they are
    // destroyed.
    ASSERT_TRUE(recorder.waitFor(2));
}

}  // namespace
