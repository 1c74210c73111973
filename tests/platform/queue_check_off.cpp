// Built as a build with the checks turned off sees them.
#undef SOFTPHONE_QUEUE_CHECKS
#define SOFTPHONE_QUEUE_CHECKS 0

#include "tests/platform/queue_check_off.h"

#include "platform/queue_check.h"

namespace test_support {

void checkWithChecksOff(const std::shared_ptr<platform::DispatchQueue>& queue, int& evaluations) {
    SOFTPHONE_DCHECK_RUN_ON((++evaluations, queue));
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD((++evaluations, queue));
}

}  // namespace test_support
