#pragma once

#include <memory>

#include "platform/dispatch.h"

namespace test_support {

// Both checks of `queue`, compiled with SOFTPHONE_QUEUE_CHECKS set to 0;
// `evaluations` counts how often their argument was evaluated.
void checkWithChecksOff(const std::shared_ptr<platform::DispatchQueue>& queue, int& evaluations);

}  // namespace test_support
