/*
 * Builds the call service on a bridge with a fake page and gives tests commands, state and the
 * simulated call. The constructor creates the page, bridge and plugin, then registers them on the
 * main queue. call() only posts a command to the bridge's work queue, and callAndSettle() also
 * drains every queue of what is due, so a test can read results and state right away.
 * currentSimCall() joins the plugin's current UUID to the system's registry.
 */
#include "tests/call_service/call_service_harness.h"

#include <gtest/gtest.h>

namespace test_support {

CallServiceHarness::CallServiceHarness() {
    page = std::make_shared<test_support::FakeWebView>(queues->mainQueue());
    // The bridge's string callback does nothing here.
    bridge = std::make_shared<shell::WebBridgeImpl>(workQueue, [](const std::string&) {});
    plugin = std::make_shared<call_service::CallServicePlugin>();
    // As at start-up: the view and the service come on the main queue.
    queues->runOnMainQueue([this] {
        bridge->setWebView(page);
        bridge->registerPluginInstance(plugin);
    });
}

std::shared_ptr<test_support::FakeServiceCall> CallServiceHarness::call(const std::string& method, platform::JsonValue options) {
    auto serviceCall = std::make_shared<test_support::FakeServiceCall>(std::move(options));
    // The plugin is captured by value so the task keeps it alive; if perform returns false, the
    // failure names the method.
    workQueue->async([plugin = plugin, method, serviceCall] {
        EXPECT_TRUE(plugin->perform(method, serviceCall)) << method;
    });
    return serviceCall;
}

std::shared_ptr<test_support::FakeServiceCall> CallServiceHarness::callAndSettle(const std::string& method,
                                                                          platform::JsonValue options) {
    auto serviceCall = call(method, std::move(options));
    settle();
    return serviceCall;
}

std::vector<std::string> CallServiceHarness::receivedActions() const {
    std::vector<std::string> names;
    for (const auto& received : page->received()) names.push_back(received.action);
    return names;
}

simulation::SimCall CallServiceHarness::currentSimCall() const {
    const auto uuid = plugin->callState().currentCallUUID;
    // Throws instead of returning an empty call, so a test that reaches for an absent call stops
    // there.
    if (!uuid) throw std::logic_error("the service holds no call");
    const auto call = system->call(*uuid);
    if (!call) throw std::logic_error("the system does not know the service's call");
    return *call;
}

}  // namespace test_support
