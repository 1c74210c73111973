#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_host/webkit/permission_policy.h"

namespace {

using linux_host::MicrophoneSetting;
using linux_host::PermissionDecision;
using linux_host::PermissionKind;
using linux_host::PermissionState;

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

// A query tells what the request would get; asking the person is a prompt.
TEST(PermissionPolicy, QueriesAnswerWhatARequestWouldGet) {
    struct Case {
        std::string name;
        std::string origin;
        MicrophoneSetting setting;
        PermissionState expected;
    };
    const std::string bundle = "app://bundle";
    const std::vector<Case> cases = {
        {"microphone", bundle, MicrophoneSetting::granted, PermissionState::granted},
        {"microphone", bundle, MicrophoneSetting::denied, PermissionState::denied},
        {"microphone", bundle, MicrophoneSetting::ask, PermissionState::prompt},
        // Nothing else is ever granted, so nothing else is a prompt either.
        {"camera", bundle, MicrophoneSetting::granted, PermissionState::denied},
        {"camera", bundle, MicrophoneSetting::ask, PermissionState::denied},
        {"display-capture", bundle, MicrophoneSetting::granted, PermissionState::denied},
        {"geolocation", bundle, MicrophoneSetting::granted, PermissionState::denied},
        {"notifications", bundle, MicrophoneSetting::ask, PermissionState::denied},
        {"", bundle, MicrophoneSetting::granted, PermissionState::denied},
        {"Microphone", bundle, MicrophoneSetting::granted, PermissionState::denied},
        // Other origins get nothing.
        {"microphone", "https://example.com", MicrophoneSetting::granted, PermissionState::denied},
        {"microphone", "app://bundle.example.com", MicrophoneSetting::ask, PermissionState::denied},
        {"microphone", "null", MicrophoneSetting::granted, PermissionState::denied},
        {"microphone", "", MicrophoneSetting::ask, PermissionState::denied},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linux_host::queryPermission(c.name, c.origin, c.setting), c.expected)
            << "name '" << c.name << "', origin '" << c.origin << "', setting " << static_cast<int>(c.setting);
    }
}

}  // namespace
