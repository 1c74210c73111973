// Which requests softphone-driver takes: clients of this machine naming it
// by a loopback name and its port, never a web page (an Origin) nor another
// name (DNS rebinding).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/request_admission.h"

namespace {

constexpr int port = 4567;

struct Case {
    std::optional<std::string> origin;
    std::optional<std::string> host;
    std::optional<std::string> refusal;  // a part of the reason, or nothing when admitted
};

TEST(RequestAdmission, TakesLoopbackNamesWithThePortAndNothingElse) {
    const std::vector<Case> cases{
        {std::nullopt, "127.0.0.1:4567", std::nullopt},
        {std::nullopt, "localhost:4567", std::nullopt},
        {std::nullopt, "LocalHost:4567", std::nullopt},
        {std::nullopt, "[::1]:4567", std::nullopt},
        {"http://127.0.0.1:4567", "127.0.0.1:4567", "an Origin (http://127.0.0.1:4567)"},
        {"null", "localhost:4567", "an Origin (null)"},
        {std::nullopt, "attacker.example:4567", "the host 'attacker.example:4567'"},
        {std::nullopt, "127.0.0.1", "the host '127.0.0.1'"},
        {std::nullopt, "127.0.0.1:4568", "not a loopback name with port 4567"},
        {std::nullopt, "127.0.0.2:4567", "the host '127.0.0.2:4567'"},
        {std::nullopt, "localhost.attacker.example:4567", "the host"},
        {std::nullopt, "127.0.0.1:4567.attacker.example", "the host"},
        {std::nullopt, "[::1]:45670", "the host"},
        {std::nullopt, "", "without a Host"},
        {std::nullopt, std::nullopt, "without a Host"},
    };
    for (const auto& c : cases) {
        const auto refusal = driver::admissionRefusal(c.origin, c.host, port);
        const std::string label = c.origin.value_or("(no origin)") + " " + c.host.value_or("(no host)");
        if (!c.refusal) {
            EXPECT_FALSE(refusal) << label << ": " << refusal.value_or("");
            continue;
        }
        ASSERT_TRUE(refusal) << label;
        EXPECT_NE(refusal->find(*c.refusal), std::string::npos) << label << ": " << *refusal;
    }
}

}  // namespace
