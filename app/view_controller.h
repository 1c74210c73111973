#pragma once

#include <optional>
#include <string>

#include "platform/ui_kit.h"

namespace app {

// The main view: the shell's bridge view controller, registering the call
// service with the bridge once in the after-load hook and again in viewDidLoad.
class ViewController : public platform::BridgeViewController {
public:
    ViewController(std::optional<std::string> nibName, platform::NSBundle* bundle)
        : BridgeViewController(std::move(nibName), bundle) {}
    explicit ViewController(platform::NSCoder& coder) : BridgeViewController(coder) {}

    void bridgeDidLoad() override;
    void viewDidLoad() override;
};

}  // namespace app
