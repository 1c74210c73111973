#pragma once

#include <string_view>

namespace linux_host {

// How a page's request for the microphone is answered.
enum class MicrophoneSetting { granted, denied, ask };

// What a page asks WebKit for, as far as the answer depends on it.
enum class PermissionKind {
    microphone,  // user media with audio only
    camera,      // user media with video, also with audio
    screen,      // user media of the display
    deviceList,  // the names of the capture devices
    other,       // geolocation, notifications of the web kind, pointer lock, ...
};

enum class PermissionDecision { grant, deny, ask };

// Only the bundle's own origin gets anything, and only the microphone (and,
// once the microphone is granted outright, the names of its devices): a
// softphone needs nothing else of the person's machine.
PermissionDecision decidePermission(PermissionKind kind, std::string_view origin, MicrophoneSetting setting);

// What `navigator.permissions.query` tells a page.
enum class PermissionState { granted, denied, prompt };

// The state of the Permissions API's `name` ("microphone", "camera",
// "geolocation", ...) for `origin`: what a request of it would be answered,
// a request that asks the person being a prompt.
PermissionState queryPermission(std::string_view name, std::string_view origin, MicrophoneSetting setting);

}  // namespace linux_host
