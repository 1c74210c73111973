/*
 * Forwards the app's transaction requests to the shared simulated call system. It passes along
 * this controller's queue, so that each completion runs there.
 */
#include "simulation/sim_call_controller.h"

#include <utility>

#include "simulation/sim_call_system.h"

namespace simulation {

SimCallController::SimCallController(std::shared_ptr<SimCallSystem> system,
                                     std::shared_ptr<platform::DispatchQueue> completionQueue)
    : system(std::move(system)), queue(std::move(completionQueue)) {}

void SimCallController::request(const platform::CXTransaction& transaction, platform::CXErrorCompletion completion) {
    system->request(transaction, std::move(completion), queue);
}

}  // namespace simulation
