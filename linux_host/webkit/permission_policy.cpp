#include "linux_host/webkit/permission_policy.h"

#include "linux_host/bundle/bundle_path.h"

namespace linux_host {

PermissionDecision decidePermission(PermissionKind kind, std::string_view origin, MicrophoneSetting setting) {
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
        return setting == MicrophoneSetting::granted ? PermissionDecision::grant : PermissionDecision::deny;
    case PermissionKind::camera:
    case PermissionKind::screen:
    case PermissionKind::other:
        return PermissionDecision::deny;
    }
    return PermissionDecision::deny;
}

}  // namespace linux_host
