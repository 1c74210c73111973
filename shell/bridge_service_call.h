#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/web_bridge.h"
#include "shell/web_bridge_impl.h"

namespace shell {

// What the page hears when the service failed the call rather than answering it.
inline constexpr const char* serviceFailedMessage = "The native service failed while handling the call";
inline constexpr const char* unansweredMessage = "The native service dropped the call without answering it";

// The call a service receives from the bridge: the first answer goes back to
// the page; any later one is a programming error, noted on the console and
// otherwise ignored. A call let go of unanswered is rejected, so that no
// promise in the page waits forever.
class BridgeServiceCall : public platform::ServiceCall {
public:
    // `label` is "<service>.<method>", for console notes.
    BridgeServiceCall(std::string label, platform::JsonValue options, std::function<void(CallAnswer)> respond,
                      Console console);
    ~BridgeServiceCall() override;

    BridgeServiceCall(const BridgeServiceCall&) = delete;
    BridgeServiceCall& operator=(const BridgeServiceCall&) = delete;

    const platform::JsonValue& options() const override { return callOptions; }
    void resolve(platform::ResultObject result) override;
    void reject(const std::string& message) override;

    // The service threw while performing the call: rejects it, unless it had
    // answered already, and notes it on the console.
    void failWithException(const std::string& what);

private:
    // False when the call had been answered before.
    bool answer(CallAnswer answer);

    std::string label;
    platform::JsonValue callOptions;
    std::function<void(CallAnswer)> respond;
    Console console;
    std::atomic<bool> answered{false};
};

}  // namespace shell
