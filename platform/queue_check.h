#pragma once

// Run-time checks that a function runs where its comment says it does:
//
//     void CallServicePlugin::startCall(const ServiceCallPtr& call) {
//         SOFTPHONE_DCHECK_RUN_ON(workQueue());
//
// SOFTPHONE_DCHECK_RUN_ON(queue) holds while the caller runs an item of
// `queue`; SOFTPHONE_DCHECK_ON_QUEUE_THREAD(queue) holds on the queue's
// thread, for code that the main loop's own callbacks reach (dispatch.h says
// which is which). `queue` is a pointer or shared pointer to a DispatchQueue;
// no queue at all fails the check. A failed check names the function, the
// file and line, and the queue's label, then goes to the failure handler,
// which aborts unless a test has put another in its place.
//
// The checks are compiled in when SOFTPHONE_QUEUE_CHECKS is 1 (the CMake
// option of that name, on by default); with 0 they vanish and their
// argument is not evaluated.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/dispatch.h"

#ifndef SOFTPHONE_QUEUE_CHECKS
#define SOFTPHONE_QUEUE_CHECKS 1
#endif

namespace platform::queuecheck {

enum class Expectation { runningItem, onQueueThread };

struct Failure {
    const char* function;
    const char* file;
    int line;
    Expectation expected;
    // The expected queue's label, empty when there was no queue.
    std::string queueLabel;
};

inline std::string describe(const Failure& failure) {
    std::string text = "Queue check failed: ";
    text += failure.function;
    text += " (";
    text += failure.file;
    text += ":" + std::to_string(failure.line) + ") ";
    if (failure.queueLabel.empty() && failure.expected == Expectation::runningItem) {
        text += "must run on a queue, but has none to run on";
    } else if (failure.queueLabel.empty()) {
        text += "must run on a queue's thread, but has no queue";
    } else if (failure.expected == Expectation::runningItem) {
        text += "must run on queue \"" + failure.queueLabel + "\"";
    } else {
        text += "must run on the thread of queue \"" + failure.queueLabel + "\"";
    }
    return text;
}

// Called on the thread whose check failed; may return, and the checked
// function then goes on.
using FailureHandler = void (*)(const Failure&);

[[noreturn]] inline void abortOnFailure(const Failure& failure) {
    const std::string line = describe(failure) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

inline std::atomic<FailureHandler> failureHandler{&abortOnFailure};

// Puts `handler` in place for every thread; answers the one it replaces.
inline FailureHandler setFailureHandler(FailureHandler handler) {
    return failureHandler.exchange(handler ? handler : &abortOnFailure);
}

inline void check(const DispatchQueue* queue, Expectation expected, const char* function, const char* file, int line) {
    const bool holds = queue && (expected == Expectation::runningItem ? queue->isCurrent() : queue->isOnQueueThread());
    if (holds) return;
    failureHandler.load()(Failure{function, file, line, expected, queue ? queue->label() : std::string()});
}

inline void check(const std::shared_ptr<DispatchQueue>& queue, Expectation expected, const char* function,
                  const char* file, int line) {
    check(queue.get(), expected, function, file, line);
}

}  // namespace platform::queuecheck

#if SOFTPHONE_QUEUE_CHECKS
#define SOFTPHONE_DCHECK_RUN_ON(queue)                                                                      \
    ::platform::queuecheck::check((queue), ::platform::queuecheck::Expectation::runningItem,                \
                                  static_cast<const char*>(__PRETTY_FUNCTION__), __FILE__, __LINE__)
#define SOFTPHONE_DCHECK_ON_QUEUE_THREAD(queue)                                                             \
    ::platform::queuecheck::check((queue), ::platform::queuecheck::Expectation::onQueueThread,              \
                                  static_cast<const char*>(__PRETTY_FUNCTION__), __FILE__, __LINE__)
#else
#define SOFTPHONE_DCHECK_RUN_ON(queue) static_cast<void>(sizeof(queue))
#define SOFTPHONE_DCHECK_ON_QUEUE_THREAD(queue) static_cast<void>(sizeof(queue))
#endif
