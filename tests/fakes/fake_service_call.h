#pragma once

#include <chrono>
#include <condition_variable>
#include <optional>
#include <string>

#include "platform/mutex.h"
#include "platform/web_bridge.h"

namespace test_support {

// A service call that records its answer and reports as a test failure any
// answer after the first. Safe to answer from any thread.
class FakeServiceCall : public platform::ServiceCall {
public:
    explicit FakeServiceCall(platform::JsonValue options = platform::JsonValue::object());

    const platform::JsonValue& options() const override { return callOptions; }
    void resolve(platform::ResultObject result) override;
    void reject(const std::string& message) override;

    int answerCount() const;
    bool answered() const { return answerCount() > 0; }
    std::optional<platform::ResultObject> result() const;
    std::optional<std::string> rejection() const;
    // Blocks until the call is answered or the wait ends; true when answered.
    bool waitForAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    void record(std::optional<platform::ResultObject> result, std::optional<std::string> rejection);

    platform::JsonValue callOptions;
    mutable platform::Mutex mutex;
    mutable std::condition_variable answeredCondition;
    int answers GUARDED_BY(mutex) = 0;
    std::optional<platform::ResultObject> firstResult GUARDED_BY(mutex);
    std::optional<std::string> firstRejection GUARDED_BY(mutex);
};

}  // namespace test_support
