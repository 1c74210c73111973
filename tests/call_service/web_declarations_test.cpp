// The web app's declarations (web/callservice.d.ts) against the service's own
// tables: the page is told of exactly the methods it can reach and of every
// action the service can send.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "call_service/web_actions.h"
#include "tests/call_service/call_service_harness.h"
#include "tests/support/type_declarations.h"

namespace {

std::string declarations() {
    // SOFTPHONE_SOURCE_DIR points at the source tree. If the file cannot be opened, the text comes
    // back empty and the tests then find no declaration.
    std::ifstream file(std::string(SOFTPHONE_SOURCE_DIR) + "/web/callservice.d.ts");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The string literals of a union type: every `| "NAME"`.
std::vector<std::string> unionMembers(const std::string& text) {
    std::vector<std::string> found;
    // Each search resumes one past the last match, so every member is found; for `| "A" | "B"` the
    // result is {"A", "B"}. An unclosed quote ends the scan.
    for (auto at = text.find("| \""); at != std::string::npos; at = text.find("| \"", at + 1)) {
        const auto start = at + 3;
        const auto end = text.find('"', start);
        if (end == std::string::npos) break;
        found.push_back(text.substr(start, end - start));
    }
    // Sorted, so the comparison ignores the order of declaration.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WebDeclarations, DeclareExactlyTheExposedMethods) {
    test_support::CallServiceHarness harness;
    std::vector<std::string> exposed;
    for (const auto& method : harness.plugin->methodTable()) exposed.push_back(method.name);

    const auto service = test_support::declarationBlock(declarations(), "interface CallService {", "}");
    ASSERT_FALSE(service.empty()) << "web/callservice.d.ts declares no interface CallService";
    std::vector<std::string> declared;
    for (const auto& [name, parameters] : test_support::declaredMethods(service)) declared.push_back(name);
    // Equality requires the declared names to appear in the same order as the sorted table, with
    // nothing extra or missing either way.
    EXPECT_EQ(declared, sorted(exposed));
}

TEST(WebDeclarations, DeclareEveryActionTheServiceSends) {
    const auto union_ = test_support::declarationBlock(declarations(), "type WebActionName =", "");
    ASSERT_FALSE(union_.empty()) << "web/callservice.d.ts declares no type WebActionName";
    // The text is cut at the first semicolon that ends a line, so only the union's own lines are
    // scanned and not string literals in later declarations.
    const auto declared = unionMembers(union_.substr(0, union_.find(";\n")));
    // webaction::all is copied and sorted, so every action the service can send must be declared
    // and nothing more.
    EXPECT_EQ(declared, sorted({call_service::webaction::all.begin(), call_service::webaction::all.end()}));
}

}  // namespace
