#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_host/webkit/permission_policy.h"

namespace {

using linux_host::MicrophoneSetting;
using linux_host::PermissionDecision;
using linux_host::PermissionKind;

TEST(PermissionPolicy, OnlyTheBundleGetsTheMicrophoneAndNothingElse) {
    struct Case {
        PermissionKind kind;
        std::string origin;
        MicrophoneSetting setting;
        PermissionDecision expected;
    };
    const std::string bundle = "app://bundle";
    const std::vector<Case> cases = {
        {PermissionKind::microphone, bundle, MicrophoneSetting::granted, PermissionDecision::grant},
        {PermissionKind::microphone, bundle, MicrophoneSetting::denied, PermissionDecision::deny},
        {PermissionKind::microphone, bundle, MicrophoneSetting::ask, PermissionDecision::ask},
        {PermissionKind::deviceList, bundle, MicrophoneSetting::granted, PermissionDecision::grant},
        {PermissionKind::deviceList, bundle, MicrophoneSetting::ask, PermissionDecision::deny},
        {PermissionKind::deviceList, bundle, MicrophoneSetting::denied, PermissionDecision::deny},
        {PermissionKind::camera, bundle, MicrophoneSetting::granted, PermissionDecision::deny},
        {PermissionKind::camera, bundle, MicrophoneSetting::ask, PermissionDecision::deny},
        {PermissionKind::screen, bundle, MicrophoneSetting::granted, PermissionDecision::deny},
        {PermissionKind::other, bundle, MicrophoneSetting::granted, PermissionDecision::deny},
        {PermissionKind::other, bundle, MicrophoneSetting::ask, PermissionDecision::deny},
        // Every other origin, however close to the bundle's.
        {PermissionKind::microphone, "https://example.com", MicrophoneSetting::granted, PermissionDecision::deny},
        {PermissionKind::microphone, "https://example.com", MicrophoneSetting::ask, PermissionDecision::deny},
        {PermissionKind::microphone, "app://bundle.example.com", MicrophoneSetting::granted, PermissionDecision::deny},
        {PermissionKind::microphone, "app://other", MicrophoneSetting::ask, PermissionDecision::deny},
        {PermissionKind::microphone, "app://bundle:8080", MicrophoneSetting::granted, PermissionDecision::deny},
        {PermissionKind::microphone, "null", MicrophoneSetting::granted, PermissionDecision::deny},
        {PermissionKind::microphone, "", MicrophoneSetting::granted, PermissionDecision::deny},
        {PermissionKind::deviceList, "https://example.com", MicrophoneSetting::granted, PermissionDecision::deny},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linux_host::decidePermission(c.kind, c.origin, c.setting), c.expected)
            << "kind " << static_cast<int>(c.kind) << ", origin '" << c.origin << "', setting "
            << static_cast<int>(c.setting);
    }
}

}  // namespace
