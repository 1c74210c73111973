#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/web_bridge.h"
#include "shell/bridge.h"

namespace shell {

// The call a service receives from the bridge: the first answer goes back to
// the page; any later one is a programming error, noted on the console and
// otherwise ignored.
class BridgeServiceCall : public platform::ServiceCall {
public:
    BridgeServiceCall(std::string label, platform::JsonValue options, std::function<void(CallAnswer)> respond,
                      Console console);

    const platform::JsonValue& options() const override { return callOptions; }
    void resolve(platform::ResultObject result) override;
    void reject(const std::string& message) override;

private:
    void answer(CallAnswer answer);

    std::string label;
    platform::JsonValue callOptions;
    std::function<void(CallAnswer)> respond;
    Console console;
    std::atomic<bool> answered{false};
};

}  // namespace shell
