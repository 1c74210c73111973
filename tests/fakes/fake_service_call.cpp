/*
 * Records the answer given to a platform service call so a test can read it and wait for it from
 * any thread. Resolve and reject both go through record, which counts every answer under one mutex
 * but keeps only the first. Any later answer becomes a test failure. The condition variable lets
 * waitForAnswer block until that first answer arrives.
 */
#include "tests/fakes/fake_service_call.h"

#include <gtest/gtest.h>

namespace test_support {

FakeServiceCall::FakeServiceCall(platform::JsonValue options) : callOptions(std::move(options)) {}

void FakeServiceCall::resolve(platform::ResultObject result) { record(std::move(result), std::nullopt); }

void FakeServiceCall::reject(const std::string& message) { record(std::nullopt, message); }

void FakeServiceCall::record(std::optional<platform::ResultObject> result, std::optional<std::string> rejection) {
    platform::MutexLock lock(mutex);
    // Every answer is counted, extras included, so answerCount shows how often the call was
    // answered and not only whether it was.
    ++answers;
    if (answers > 1) {
        ADD_FAILURE() << "service call answered " << answers << " times; the extra answer was "
                      << (result ? "resolve " + result->dump() : "reject '" + *rejection + "'");
        // The early return keeps the first answer's result or rejection from being overwritten by
        // a later one.
        return;
    }
    firstResult = std::move(result);
    firstRejection = std::move(rejection);
    // This wakes every thread blocked in waitForAnswer; it is only reached by the first answer.
    answeredCondition.notify_all();
}

int FakeServiceCall::answerCount() const {
    platform::MutexLock lock(mutex);
    return answers;
}

std::optional<platform::ResultObject> FakeServiceCall::result() const {
    platform::MutexLock lock(mutex);
    return firstResult;
}

std::optional<std::string> FakeServiceCall::rejection() const {
    platform::MutexLock lock(mutex);
    return firstRejection;
}

bool FakeServiceCall::waitForAnswer(std::chrono::milliseconds timeout) const {
    platform::MutexLock lock(mutex);
    // The predicate returns at once if the call was already answered before the wait, and it
    // ignores spurious wakeups; the wait gives false only when the timeout passes with no answers.
    return lock.waitFor(answeredCondition, timeout, [this]() REQUIRES(mutex) { return answers > 0; });
}

}  // namespace test_support
