#pragma once

#include <memory>

#include "platform/call_provider.h"

namespace simulation {

class SimCallSystem;

// The app's way of asking the simulated call service for transactions.
// Completions run on the controller's own serial queue.
class SimCallController final : public platform::CXCallController {
public:
    SimCallController(std::shared_ptr<SimCallSystem> system, std::shared_ptr<platform::DispatchQueue> completionQueue);

    void request(const platform::CXTransaction& transaction, platform::CXErrorCompletion completion) override;

    const std::shared_ptr<platform::DispatchQueue>& completionQueue() const { return queue; }

private:
    const std::shared_ptr<SimCallSystem> system;
    const std::shared_ptr<platform::DispatchQueue> queue;
};

}  // namespace simulation
