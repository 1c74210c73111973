#pragma once

// The queue checks (platform/queue_check.h) against one DispatchQueue
// implementation: each case runs a check in one place and says whether it
// must hold there. Every implementation gets the same table, with the
// answers its own kind of queue gives.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch.h"
#include "platform/mutex.h"
#include "platform/queue_check.h"

namespace test_support {

// Failures of queue checks on any thread, recorded instead of ending the
// program, while an object of this class exists.
class CapturedCheckFailures {
public:
    CapturedCheckFailures() : previous(platform::queuecheck::setFailureHandler(&record)) { take(); }
    ~CapturedCheckFailures() { platform::queuecheck::setFailureHandler(previous); }
    CapturedCheckFailures(const CapturedCheckFailures&) = delete;
    CapturedCheckFailures& operator=(const CapturedCheckFailures&) = delete;

    // The failures so far, described as the default handler writes them.
    std::vector<std::string> take() {
        platform::MutexLock lock(mutex());
        std::vector<std::string> taken;
        taken.swap(failures());
        return taken;
    }

private:
    static void record(const platform::queuecheck::Failure& failure) {
        platform::MutexLock lock(mutex());
        failures().push_back(platform::queuecheck::describe(failure));
    }
    static platform::Mutex& mutex() {
        static platform::Mutex instance;
        return instance;
    }
    static std::vector<std::string>& failures() REQUIRES(mutex()) {
        static std::vector<std::string> instance;
        return instance;
    }

    platform::queuecheck::FailureHandler previous;
};

enum class Place {
    // Inside an item of the queue under test.
    queueItem,
    // Inside an item of another queue of the same kind.
    otherQueueItem,
    // On another thread while an item of the queue under test runs.
    otherThreadDuringItem,
    // On the test's own thread, with no item running anywhere.
    idleTestThread,
    // Inside a callback of the queue's event loop that is not one of its
    // items (queues that share their thread with such a loop only).
    loopCallback,
};

inline const char* placeName(Place place) {
    switch (place) {
        case Place::queueItem: return "an item of the queue";
        case Place::otherQueueItem: return "an item of another queue";
        case Place::otherThreadDuringItem: return "another thread while an item runs";
        case Place::idleTestThread: return "the idle test thread";
        case Place::loopCallback: return "a loop callback outside any item";
    }
    return "?";
}

enum class Check { runOn, onQueueThread };

struct CheckCase {
    Place place;
    Check check;
    bool holds;
};

// One implementation of DispatchQueue and the places code can run around it.
class QueueRig {
public:
    virtual ~QueueRig() = default;
    virtual std::shared_ptr<platform::DispatchQueue> queue() = 0;
    // Runs `code` in `place` and returns once it has run.
    virtual void runIn(Place place, const std::function<void()>& code) = 0;

protected:
    // For rigs whose items run on the test's thread.
    static void onAnotherThread(const std::function<void()>& code) { std::thread(code).join(); }
};

// Runs every case of `table` on `rig`; a check that fails must name the
// queue's label and the function it failed in.
inline void expectCheckCases(QueueRig& rig, const std::vector<CheckCase>& table) {
    CapturedCheckFailures captured;
    const auto queue = rig.queue();
    const std::string label = "\"" + queue->label() + "\"";
    for (const auto& row : table) {
        const bool runOn = row.check == Check::runOn;
        SCOPED_TRACE(std::string(runOn ? "SOFTPHONE_DCHECK_RUN_ON" : "SOFTPHONE_DCHECK_ON_QUEUE_THREAD") + " in " +
                     placeName(row.place));
        bool ran = false;
        rig.runIn(row.place, [&] {
            if (runOn) {
                SOFTPHONE_DCHECK_RUN_ON(queue);
            } else {
                SOFTPHONE_DCHECK_ON_QUEUE_THREAD(queue);
            }
            ran = true;
        });
        ASSERT_TRUE(ran) << "the rig did not run the check";
        const auto failures = captured.take();
        if (row.holds) {
            EXPECT_TRUE(failures.empty()) << failures.front();
            continue;
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures.front().find(label), std::string::npos) << failures.front();
        EXPECT_NE(failures.front().find("expectCheckCases"), std::string::npos) << failures.front();
    }
}

}  // namespace test_support
