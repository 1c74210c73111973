// The declarations test pages are written against (web/system-call-screen.d.ts)
// held to the service's own table and to the functions the page is given: a
// method added on one side and not the other, or parameters in another
// order, fail here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "automation/system_call_screen_service.h"
#include "tests/support/type_declarations.h"

namespace {

using automation::SystemCallScreenService;

// Reads the declarations file from the source tree; a file that cannot be opened gives empty text,
// which the first test then reports.
std::string declarations() {
    std::ifstream file(std::string(SOFTPHONE_SOURCE_DIR) + "/web/system-call-screen.d.ts");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Method name to its parameter names, taken from the body of interface SystemCallScreen.
std::map<std::string, std::vector<std::string>> declaredMethods() {
    return test_support::declaredMethods(
        test_support::declarationBlock(declarations(), "interface SystemCallScreen {", "}"));
}

// The page's functions as pageScript() defines them: "    name: (a, b) => call('name', ...".
std::map<std::string, std::vector<std::string>> pageFunctions() {
    // Group 1 is the property name, group 2 the parameter list and group 3 the method passed to
    // call(); exactly four leading spaces are required, so deeper-indented lines do not match.
    static const std::regex function(R"(^    (\w+): \(([\w, ]*)\) => call\('(\w+)')");
    std::map<std::string, std::vector<std::string>> found;
    std::istringstream lines(SystemCallScreenService::pageScript());
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // A line whose property and called method differ is skipped, so a misnamed function shows
        // up as missing.
        if (!std::regex_search(line, match, function) || match[1] != match[3]) continue;
        std::vector<std::string> parameters;
        std::istringstream list(match[2].str());
        // Skips whitespace before each name: "a, b" gives {"a", "b"}, and an empty list gives no
        // parameters.
        for (std::string parameter; std::getline(list >> std::ws, parameter, ',');) parameters.push_back(parameter);
        found[match[1]] = parameters;
    }
    return found;
}

TEST(SystemCallScreenDeclarations, DeclareExactlyTheServicesMethods) {
    const SystemCallScreenService service({});
    std::vector<std::string> exposed;
    for (const auto& method : service.methodTable()) exposed.push_back(method.name);
    // Sorted to compare with the declared names, which come out of the map in name order.
    std::sort(exposed.begin(), exposed.end());

    const auto declared = declaredMethods();
    ASSERT_FALSE(declared.empty()) << "web/system-call-screen.d.ts declares no interface SystemCallScreen";
    std::vector<std::string> names;
    for (const auto& [name, parameters] : declared) names.push_back(name);
    EXPECT_EQ(names, exposed);
}

TEST(SystemCallScreenDeclarations, DeclareThePagesParametersInOrder) {
    const auto page = pageFunctions();
    const SystemCallScreenService service({});
    // A count mismatch means the regex missed a function or the page lacks one; the script is
    // printed to show which.
    ASSERT_EQ(page.size(), service.methodTable().size()) << SystemCallScreenService::pageScript();
    EXPECT_EQ(declaredMethods(), page);
}

TEST(SystemCallScreenDeclarations, DeclareTheObjectUnderItsScriptName) {
    const SystemCallScreenService service({});
    const auto window = test_support::declarationBlock(declarations(), "interface Window {", "}");
    // The appended newline lets the property match on the block's last line; the two-space indent
    // and the optional marker are part of the match.
    EXPECT_NE((window + "\n").find("\n  " + service.scriptName() + "?: SystemCallScreen;\n"), std::string::npos) << window;
}

}  // namespace
