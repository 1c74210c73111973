/*
 * Checks which addresses --webdriver accepts: only a loopback host with a port from 1 to 65535,
 * written in decimal without a sign. 127.x.y.z with four in-range parts, localhost and [::1] count
 * as loopback. An unset or empty WEBKIT_INSPECTOR_SERVER gets one fixed message, and any other
 * refused address gets a shared prefix followed by the address in quotes. It also checks the line
 * for a session that never started.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "linux_host/launch/webdriver_launch.h"

namespace {

TEST(WebDriverLaunch, TakesOnlyADriverOnThisMachine) {
    struct Case {
        std::optional<std::string> address;
        std::optional<std::string> problem;
    };
    // Each refused address completes this prefix with itself and a closing quote.
    const std::string remote = "--webdriver takes a driver on this machine only, at a loopback address and port, not '";
    const std::string none =
        "--webdriver waits for a WebDriver driver, and none started this program (WEBKIT_INSPECTOR_SERVER is not set)";
    const std::vector<Case> cases = {
        {"127.0.0.1:4444", std::nullopt},
        {"127.1.2.3:1", std::nullopt},
        {"localhost:65535", std::nullopt},
        {"[::1]:9222", std::nullopt},
        {std::nullopt, none},
        {"", none},
        {"0.0.0.0:4444", remote + "0.0.0.0:4444'"},
        {"192.168.1.10:4444", remote + "192.168.1.10:4444'"},
        {"example.com:4444", remote + "example.com:4444'"},
        {"127.0.0.1.example.com:4444", remote + "127.0.0.1.example.com:4444'"},
        {"127.0.0.256:4444", remote + "127.0.0.256:4444'"},
        {"127.0.0:4444", remote + "127.0.0:4444'"},
        {"[::]:4444", remote + "[::]:4444'"},
        {"127.0.0.1", remote + "127.0.0.1'"},
        {"127.0.0.1:", remote + "127.0.0.1:'"},
        {"127.0.0.1:0", remote + "127.0.0.1:0'"},
        {"127.0.0.1:65536", remote + "127.0.0.1:65536'"},
        {"127.0.0.1:+80", remote + "127.0.0.1:+80'"},
        {"localhost:99999999999", remote + "localhost:99999999999'"},
    };
    // A nullopt problem means accepted; value_or lets an unset address show in the failure
    // message.
    for (const auto& c : cases) {
        EXPECT_EQ(linux_host::driverAddressProblem(c.address), c.problem) << c.address.value_or("(unset)");
    }
}

TEST(WebDriverLaunch, TheLineForAMissingSessionNamesTheWaitAndTheAddress) {
    EXPECT_EQ(linux_host::noSessionLine("127.0.0.1:4444"),
              "no WebDriver session started within 8 seconds; is a driver waiting at 127.0.0.1:4444?");
}

}  // namespace
