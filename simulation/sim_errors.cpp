#include "simulation/sim_errors.h"

namespace simulation {

platform::Error makeError(const std::string& domain, long code) {
    // The wording (with its typographic apostrophe) is what the phone shows
    // for an error that carries no description of its own.
    return {domain, code,
            "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)"};
}

platform::Error requestError(RequestTransactionError code) {
    return makeError(CXErrorDomainRequestTransaction, static_cast<long>(code));
}

platform::Error incomingCallError(IncomingCallError code) {
    return makeError(CXErrorDomainIncomingCall, static_cast<long>(code));
}

}  // namespace simulation
