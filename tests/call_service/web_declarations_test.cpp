// The web app's declarations (web/callservice.d.ts) against the service's own
// tables: the page is told of exactly the methods it can reach and of every
// action the service can send.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cctype>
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

// The names of the methods a declaration block lists: lines of the form
// "  name(" (two spaces, an identifier, an opening parenthesis).
std::vector<std::string> declaredMethods(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  ") || line.size() < 3 || !std::isalpha(static_cast<unsigned char>(line[2]))) continue;
        const auto open = line.find('(');
        const auto name = line.substr(2, open == std::string::npos ? 0 : open - 2);
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            })) {
            found.push_back(name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The string literals of a union type: every `| "NAME"`.
std::vector<std::string> unionMembers(const std::string& text) {
    std::vector<std::string> found;
    for (auto at = text.find("| \""); at != std::string::npos; at = text.find("| \"", at + 1)) {
        const auto start = at + 3;
        const auto end = text.find('"', start);
        if (end == std::string::npos) break;
        found.push_back(text.substr(start, end - start));
    }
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
    const auto declared = declaredMethods(service);
    EXPECT_EQ(declared, sorted(exposed));
}

TEST(WebDeclarations, DeclareEveryActionTheServiceSends) {
    const auto union_ = block(declarations(), "type WebActionName =", "");
    ASSERT_FALSE(union_.empty()) << "web/callservice.d.ts declares no type WebActionName";
    const auto declared = unionMembers(union_.substr(0, union_.find(";\n")));
    EXPECT_EQ(declared, sorted({callservice::webaction::all.begin(), callservice::webaction::all.end()}));
}

}  // namespace
