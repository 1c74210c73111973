#pragma once

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/file_manager.h"

namespace linux_host {

// An errno value as an error of `POSIXErrorDomain`, described as the system
// describes it.
inline platform::Error posixError(int code) {
    std::array<char, 256> buffer{};
    // The GNU strerror_r: answers either the buffer or a static text.
    const char* text = strerror_r(code, buffer.data(), buffer.size());
    return platform::Error{platform::POSIXErrorDomain, code, text};
}

inline platform::Error lastError() { return posixError(errno); }

}  // namespace linux_host
