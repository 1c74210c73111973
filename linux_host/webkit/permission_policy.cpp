/*
 * Turns what a page asks for, its origin and the microphone setting into one decision. Permissions
 * API names are mapped onto that same decision, so queries and requests agree.
 */
#include "linux_host/webkit/permission_policy.h"

#include "linux_host/bundle/bundle_path.h"

namespace linux_host {

PermissionDecision decidePermission(PermissionKind kind, std::string_view origin, MicrophoneSetting setting) {
    // Exact match only: an empty origin, or any other origin, is denied before the kind is looked
    // at.
    if (origin != bundleOrigin) return PermissionDecision::deny;
    switch (kind) {
    case PermissionKind::microphone:
        switch (setting) {
        case MicrophoneSetting::granted: return PermissionDecision::grant;
        case MicrophoneSetting::ask: return PermissionDecision::ask;
        case MicrophoneSetting::denied: return PermissionDecision::deny;
        }
        return PermissionDecision::deny;
    case PermissionKind::deviceList:
        // Under `ask` the device names are denied, so a page learns them only once the microphone
        // is granted outright.
        return setting == MicrophoneSetting::granted ? PermissionDecision::grant : PermissionDecision::deny;
    case PermissionKind::camera:
    case PermissionKind::screen:
    case PermissionKind::other:
        return PermissionDecision::deny;
    }
    return PermissionDecision::deny;
}

namespace {

// The request a page makes for what the Permissions API names.
PermissionKind kindOfPermissionName(std::string_view name) {
    if (name == "microphone") return PermissionKind::microphone;
    if (name == "camera") return PermissionKind::camera;
    if (name == "display-capture") return PermissionKind::screen;
    return PermissionKind::other;
}

}  // namespace

PermissionState queryPermission(std::string_view name, std::string_view origin, MicrophoneSetting setting) {
    // For example, "microphone" from the bundle origin under `ask` decides ask and reads as
    // prompt, while "geolocation" maps to other and reads as denied.
    switch (decidePermission(kindOfPermissionName(name), origin, setting)) {
    case PermissionDecision::grant: return PermissionState::granted;
    case PermissionDecision::ask: return PermissionState::prompt;
    case PermissionDecision::deny: return PermissionState::denied;
    }
    return PermissionState::denied;
}

}  // namespace linux_host
