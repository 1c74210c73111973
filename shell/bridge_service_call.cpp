#include "shell/bridge_service_call.h"

#include <utility>

namespace shell {

BridgeServiceCall::BridgeServiceCall(std::string label, platform::JsonValue options,
                                     std::function<void(CallAnswer)> respond, Console console)
    : label(std::move(label)), callOptions(std::move(options)), respond(std::move(respond)), console(std::move(console)) {}

void BridgeServiceCall::resolve(platform::ResultObject result) {
    answer(CallAnswer{true, std::move(result), {}});
}

void BridgeServiceCall::reject(const std::string& message) {
    answer(CallAnswer{false, {}, message});
}

void BridgeServiceCall::answer(CallAnswer answer) {
    if (answered.exchange(true)) {
        console("⚡️  " + label + " was answered more than once; only the first answer reached the page");
        return;
    }
    if (respond) respond(std::move(answer));
}

}  // namespace shell
