/*
 * Registers a fresh call service plugin with the web bridge from both viewDidLoad and
 * bridgeDidLoad, and logs each step to standard output.
 */
#include "app/view_controller.h"

#include <memory>

#include "app/standard_output.h"
#include "call_service/call_service_plugin.h"

namespace app {
namespace {

const platform::NSClassRegistration<ViewController> registration("ViewController");

}  // namespace

void ViewController::bridgeDidLoad() {
    printLine("🔧 ViewController: bridgeDidLoad called");
    const auto webBridge = bridge();
    // With no bridge this hook returns without logging, unlike viewDidLoad.
    if (!webBridge) return;
    webBridge->registerPluginInstance(std::make_shared<call_service::CallServicePlugin>());
    printLine("✅ CallServicePlugin registered again in bridgeDidLoad");
}

void ViewController::viewDidLoad() {
    // The base class runs first, and only then is bridge() read.
    BridgeViewController::viewDidLoad();
    printLine("🔧 ViewController: viewDidLoad called");
    printLine("🔧 Registering CallServicePlugin manually...");
    if (const auto webBridge = bridge()) {
        webBridge->registerPluginInstance(std::make_shared<call_service::CallServicePlugin>());
        printLine("✅ CallServicePlugin registered successfully with bridge");
    } else {
        printLine("❌ Bridge is nil, cannot register CallServicePlugin");
    }
}

}  // namespace app
