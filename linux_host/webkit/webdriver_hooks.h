#pragma once

#include <functional>
#include <string>

namespace linux_host {

struct WebDriverIdentity {
    // What a WebDriver client may match with its browserName and browserVersion.
    std::string name;
    int major = 0;
    int minor = 0;
    int micro = 0;
};

// What the launch gives and learns of a driver's session.
struct WebDriverHooks {
    WebDriverIdentity identity;
    std::function<void()> sessionStarted;
    std::function<void()> sessionEnded;
};

}  // namespace linux_host
