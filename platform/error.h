#pragma once

#include <string>

namespace platform {

// A failure reported by a platform service. Only `localizedDescription`
// ever reaches the web application (inside a rejection message).
struct Error {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
};

}  // namespace platform
