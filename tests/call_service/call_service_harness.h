#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_service/call_service_plugin.h"
#include "platform/platform.h"
#include "shell/web_bridge_impl.h"
#include "simulation/sim_provider.h"
#include "tests/fakes/fake_service_call.h"
#include "tests/fakes/fake_web_view.h"
#include "tests/support/simulated_phone.h"

namespace test_support {

// The call service registered on a bridge whose web view is a fake page, on
// the simulated phone, with every queue on one virtual clock.
class CallServiceHarness : public test_support::SimulatedPhone {
public:
    CallServiceHarness();

    // Runs `method` on the bridge's work queue; settle() lets it finish.
    std::shared_ptr<test_support::FakeServiceCall> call(const std::string& method,
                                                 platform::JsonValue options = platform::JsonValue::object());
    // Runs a command and everything it set going that is due now.
    std::shared_ptr<test_support::FakeServiceCall> callAndSettle(const std::string& method,
                                                          platform::JsonValue options = platform::JsonValue::object());
    void settle() { queues->runUntilIdle(); }
    void advance(double seconds) { queues->advance(platform::Seconds(seconds)); }

    // What the page's handler received, action names only.
    std::vector<std::string> receivedActions() const;
    call_service::CallServicePlugin::CallState state() const { return plugin->callState(); }
    // The one call the service holds, in the simulated system's registry.
    simulation::SimCall currentSimCall() const;

    std::shared_ptr<platform::DispatchQueue> workQueue = queues->makeSerialQueue("bridge work");
    std::shared_ptr<test_support::FakeWebView> page;
    std::shared_ptr<shell::WebBridgeImpl> bridge;
    std::shared_ptr<call_service::CallServicePlugin> plugin;
};

}  // namespace test_support
