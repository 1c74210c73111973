/*
 * Represents one call from the page to a service, answered at most once through `respond`. The
 * first resolve, reject or exception report to set the flag is delivered. Later answers only write
 * a console line, and a call destroyed unanswered is rejected with a fixed message.
 */
#include "shell/bridge_service_call.h"

#include <utility>

namespace shell {

BridgeServiceCall::BridgeServiceCall(std::string label, platform::JsonValue options,
                                     std::function<void(CallAnswer)> respond, Console console)
    : label(std::move(label)), callOptions(std::move(options)), respond(std::move(respond)), console(std::move(console)) {}

BridgeServiceCall::~BridgeServiceCall() {
    // A call that was already answered ends silently; otherwise the page still receives a
    // rejection.
    if (answered.load()) return;
    console("⚡️  " + label + " was never answered; the call was rejected");
    answer(CallAnswer{false, {}, unansweredMessage});
}

void BridgeServiceCall::resolve(platform::ResultObject result) {
    if (!answer(CallAnswer{true, std::move(result), {}})) {
        console("⚡️  " + label + " was answered more than once; only the first answer reached the page");
    }
}

void BridgeServiceCall::reject(const std::string& message) {
    if (!answer(CallAnswer{false, {}, message})) {
        console("⚡️  " + label + " was answered more than once; only the first answer reached the page");
    }
}

void BridgeServiceCall::failWithException(const std::string& what) {
    // The console line differs depending on whether this rejection was the first answer or came
    // after one was already given.
    const bool rejected = answer(CallAnswer{false, {}, serviceFailedMessage});
    console("⚡️  " + label + " threw an exception (" + what + ")" +
            (rejected ? "; the call was rejected" : " after answering"));
}

bool BridgeServiceCall::answer(CallAnswer answer) {
    // exchange sets the flag and returns the old value in one step, so two threads racing here
    // cannot both deliver. A null `respond` still counts as answered.
    if (answered.exchange(true)) return false;
    if (respond) respond(std::move(answer));
    return true;
}

}  // namespace shell
