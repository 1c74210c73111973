#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/json.h"

namespace linux_host {

// The program's own bundle resources (its information file and storyboards),
// built into the program by `softphone_bundle_resources` in CMake.
const std::map<std::string, std::string>& mainBundleResources();

// The launch configuration read from the bundle's information file.
struct LaunchConfiguration {
    std::string sceneDelegateClassName;
    std::string sceneConfigurationName;
    // A storyboard-based launch: the application delegate's window becomes
    // the main scene's window when that window is made key and visible.
    std::optional<std::string> mainStoryboardName;
    // Each storyboard's initial view controller class, by storyboard name.
    std::map<std::string, std::string> storyboards;
};

// Reads "Info.json" and every "<name>.storyboard.json" among `resources`;
// the reason when they cannot be used.
std::optional<std::string> readLaunchConfiguration(const std::map<std::string, std::string>& resources,
                                                   LaunchConfiguration& configuration);

}  // namespace linux_host
