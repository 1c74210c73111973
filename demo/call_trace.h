#pragma once

#include <chrono>
#include <iostream>
#include <string>

#include "platform/mutex.h"

namespace demo {

// One line per event, stamped with the seconds since the demo started.
// Safe from any thread.
class CallTrace {
public:
    void line(const std::string& who, const std::string& what) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%7.3f", seconds);
        platform::MutexLock lock(mutex);
        std::cout << "[" << stamp << "] " << who << std::string(who.size() < 12 ? 12 - who.size() : 1, ' ') << what
                  << std::endl;
    }

private:
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    platform::Mutex mutex;
};

}  // namespace demo
