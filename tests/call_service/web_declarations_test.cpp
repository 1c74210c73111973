// The web app's declarations (web/callservice.d.ts) against the service's own
// tables: the page is told of exactly the methods it can reach and of every
// action the service can send.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "call_service/web_actions.h"
#include "tests/call_service/call_service_harness.h"

namespace {

std::string declarations() {
    std::ifstream file(std::string(SOFTPHONE_SOURCE_DIR) + "/web/callservice.d.ts");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text between `opening` and the first line that is `closing` alone.
std::string block(const std::string& text, const std::string& opening, const std::string& closing) {
    const auto start = text.find(opening);
    if (start == std::string::npos) return {};
    const auto end = text.find("\n" + closing + "\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.push_back((*it)[1]);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WebDeclarations, DeclareExactlyTheExposedMethods) {
    testing_support::CallServiceHarness harness;
    std::vector<std::string> exposed;
    for (const auto& method : harness.plugin->methodTable()) exposed.push_back(method.name);

    const auto service = block(declarations(), "interface CallService {", "}");
    ASSERT_FALSE(service.empty()) << "web/callservice.d.ts declares no interface CallService";
    const auto declared = matches(service, std::regex(R"(\n  (\w+)\()"));
    EXPECT_EQ(declared, sorted(exposed));
}

TEST(WebDeclarations, DeclareEveryActionTheServiceSends) {
    const auto union_ = block(declarations(), "type WebActionName =", "");
    ASSERT_FALSE(union_.empty()) << "web/callservice.d.ts declares no type WebActionName";
    const auto declared = matches(union_.substr(0, union_.find(";\n")), std::regex(R"(\| "([A-Z_]+)\")"));
    EXPECT_EQ(declared, sorted({callservice::webaction::all.begin(), callservice::webaction::all.end()}));
}

}  // namespace
