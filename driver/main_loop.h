#pragma once

#include <chrono>
#include <functional>

namespace driver {

// Runs `work` once on the main loop after `delay`.
void runAfter(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace driver
