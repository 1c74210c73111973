#pragma once

#include <string>

#include "platform/error.h"

namespace simulation {

inline constexpr const char* CXErrorDomainRequestTransaction = "CXErrorDomainRequestTransaction";
inline constexpr const char* CXErrorDomainIncomingCall = "CXErrorDomainIncomingCall";

// The call service's refusal codes, as the platform numbers them.
enum class RequestTransactionError : long {
    unknown = 0,
    unknownCallProvider = 1,
    emptyTransaction = 2,
    unknownCallUUID = 3,
    callUUIDAlreadyExists = 4,
    invalidAction = 5,
    maximumCallGroupsReached = 6,
};

enum class IncomingCallError : long {
    unknown = 0,
    unentitled = 1,
    callUUIDAlreadyExists = 2,
    filteredByDoNotDisturb = 3,
    filteredByBlockList = 4,
};

// An error with the platform's generic description for its domain and code.
platform::Error makeError(const std::string& domain, long code);
platform::Error requestError(RequestTransactionError code);
platform::Error incomingCallError(IncomingCallError code);

}  // namespace simulation
