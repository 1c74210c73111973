/*
 * These tests check SOFTPHONE_DCHECK_RUN_ON and SOFTPHONE_DCHECK_ON_QUEUE_THREAD against two kinds
 * of queue. Each rig hands expectCheckCases its checked queue and runs code in each Place, and a
 * shared table says whether each check must hold there. Further tests cover the fake main queue
 * seen from another queue's item, a null queue, checks compiled out in queue_check_off.cpp, and a
 * failed check ending the process. Tests that need the checks skip when SOFTPHONE_QUEUE_CHECKS is
 * 0. The compiled-out test runs in every build.
 */
#include "platform/queue_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "linux_host/queues/thread_queue.h"
#include "tests/fakes/fake_clock_queues.h"
#include "tests/platform/queue_check_off.h"
#include "tests/support/queue_check_table.h"

namespace {

using test_support::Check;
using test_support::CheckCase;
using test_support::Place;

// Queues that run a thread of their own, or none at all, know no other
// callbacks: both checks ask the same question of them.
const std::vector<CheckCase> itemsOnlyTable = {
    {Place::queueItem, Check::runOn, true},
    {Place::queueItem, Check::onQueueThread, true},
    {Place::otherQueueItem, Check::runOn, false},
    {Place::otherQueueItem, Check::onQueueThread, false},
    {Place::otherThreadDuringItem, Check::runOn, false},
    {Place::otherThreadDuringItem, Check::onQueueThread, false},
    {Place::idleTestThread, Check::runOn, false},
    {Place::idleTestThread, Check::onQueueThread, false},
};

// Fake queues run nothing until runUntilIdle drains them. runIn therefore posts the code and then
// drains, except in idleTestThread, which runs the code directly and returns without draining.
class FakeQueueRig final : public test_support::QueueRig {
public:
    std::shared_ptr<platform::DispatchQueue> queue() override { return checked; }

    void runIn(Place place, const std::function<void()>& code) override {
        switch (place) {
            case Place::queueItem: checked->async(code); break;
            case Place::otherQueueItem: other->async(code); break;
            // Capturing `code` by reference holds up because runUntilIdle runs this item before
            // runIn returns.
            case Place::otherThreadDuringItem: checked->async([&] { onAnotherThread(code); }); break;
            case Place::idleTestThread: code(); return;
            // FAIL() returns from runIn at once, so nothing is drained. itemsOnlyTable has no
            // loopCallback rows.
            case Place::loopCallback: FAIL() << "the fake queues have no loop of their own";
        }
        queues->runUntilIdle();
    }

private:
    std::shared_ptr<test_support::FakeClockQueues> queues = test_support::FakeClockQueues::make();
    std::shared_ptr<platform::DispatchQueue> checked = queues->makeSerialQueue("fake.checked");
    std::shared_ptr<platform::DispatchQueue> other = queues->makeSerialQueue("fake.other");
};

// Each queue here has a thread of its own. runIn blocks the test thread until the code has run, so
// what the code checked is settled when runIn returns.
class ThreadQueueRig final : public test_support::QueueRig {
public:
    std::shared_ptr<platform::DispatchQueue> queue() override { return checked; }

    void runIn(Place place, const std::function<void()>& code) override {
        switch (place) {
            case Place::queueItem: runItem(*checked, code); return;
            case Place::otherQueueItem: runItem(*other, code); return;
            case Place::otherThreadDuringItem: {
                // The item waits while the test's own thread checks.
                std::promise<void> started;
                // `started` confirms that the item is running. The shared future keeps the item
                // blocked while the test thread runs `code`, which puts the check on another
                // thread in the middle of one of `checked`'s items.
                std::promise<void> checkedMeanwhile;
                checked->async([&started, waitFor = checkedMeanwhile.get_future().share()] {
                    started.set_value();
                    waitFor.wait();
                });
                started.get_future().wait();
                code();
                checkedMeanwhile.set_value();
                // After the blocked item is released, this empty item is queued behind it and
                // waited for, so the next case does not begin while the earlier item is still
                // running.
                runItem(*checked, [] {});
                return;
            }
            case Place::idleTestThread: code(); return;
            case Place::loopCallback: FAIL() << "a thread queue's thread runs nothing but its items";
        }
    }

private:
    // Waiting on `ran` keeps the references to `code` and `ran` valid for as long as the item
    // runs.
    static void runItem(platform::DispatchQueue& queue, const std::function<void()>& code) {
        std::promise<void> ran;
        queue.async([&] {
            code();
            ran.set_value();
        });
        ran.get_future().wait();
    }

    std::shared_ptr<platform::DispatchQueue> checked = std::make_shared<linux_host::ThreadQueue>("thread.checked");
    std::shared_ptr<platform::DispatchQueue> other = std::make_shared<linux_host::ThreadQueue>("thread.other");
};

TEST(QueueCheckTest, HoldsOnlyWhereEachQueueRunsItsItems) {
    if (!SOFTPHONE_QUEUE_CHECKS) GTEST_SKIP() << "built without queue checks";
    {
        SCOPED_TRACE("fake clock queues");
        FakeQueueRig rig;
        test_support::expectCheckCases(rig, itemsOnlyTable);
    }
    {
        SCOPED_TRACE("linux_host::ThreadQueue");
        ThreadQueueRig rig;
        test_support::expectCheckCases(rig, itemsOnlyTable);
    }
}

TEST(QueueCheckTest, FakeMainQueueIsNotCurrentInsideAnotherQueuesItem) {
    if (!SOFTPHONE_QUEUE_CHECKS) GTEST_SKIP() << "built without queue checks";
    test_support::CapturedCheckFailures captured;
    auto queues = test_support::FakeClockQueues::make();
    const auto main = queues->mainQueue();
    // Both items run inside runUntilIdle. Only the one on "bridge work" may fail, so the check has
    // to tell which queue's item is running, not merely which thread is.
    queues->makeSerialQueue("bridge work")->async([&] { SOFTPHONE_DCHECK_RUN_ON(main); });
    main->async([&] { SOFTPHONE_DCHECK_RUN_ON(main); });
    queues->runUntilIdle();
    const auto failures = captured.take();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures.front().find("must run on queue \"main\""), std::string::npos) << failures.front();
}

TEST(QueueCheckTest, AMissingQueueFailsEitherCheck) {
    if (!SOFTPHONE_QUEUE_CHECKS) GTEST_SKIP() << "built without queue checks";
    test_support::CapturedCheckFailures captured;
    // With a null queue, each check reports a failure of its own; the test expects one message
    // from each.
    const std::shared_ptr<platform::DispatchQueue> none;
    SOFTPHONE_DCHECK_RUN_ON(none);
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(none);
    const auto failures = captured.take();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].find("must run on a queue, but has none"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("must run on a queue's thread, but has no queue"), std::string::npos) << failures[1];
}

TEST(QueueCheckTest, TurnedOffChecksNeitherFailNorEvaluateTheirQueue) {
    test_support::CapturedCheckFailures captured;
    auto queues = test_support::FakeClockQueues::make();
    int evaluations = 0;
    test_support::checkWithChecksOff(queues->makeSerialQueue("fake.checked"), evaluations);
    // Zero evaluations means the compiled-out macros never evaluate their argument, so any side
    // effects in that argument do not happen.
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(captured.take().empty());
}

TEST(QueueCheckDeathTest, ByDefaultAFailedCheckEndsTheProgramSayingWhereAndWhichQueue) {
    if (!SOFTPHONE_QUEUE_CHECKS) GTEST_SKIP() << "built without queue checks";
    // The threadsafe style re-executes the test program for the child process instead of forking
    // this one, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto queues = test_support::FakeClockQueues::make();
    const auto queue = queues->makeSerialQueue("fake.checked");
    // The pattern requires the failing function, the source file and line, and the queue's label
    // to appear in the message.
    EXPECT_DEATH(SOFTPHONE_DCHECK_RUN_ON(queue),
                 "Queue check failed: .*TestBody.*queue_check_test\\.cpp:[0-9]+.* must run on queue \"fake\\.checked\"");
}

}  // namespace
