// The picture tells the test's own calls (and its state() polls) from the web
// app's by the names the automation service goes by; a rename there must
// not leave the picture drawing them as the web app's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "automation/system_call_screen_service.h"
#include "timeline/picture/picture_page.h"

namespace {

// The string a `const NAME = '...';` of the page's script holds; empty when there is none.
std::string pageConstant(const std::string& name) {
    const std::string page = std::string(timeline::picturepage::head) + timeline::picturepage::tail;
    const std::string opening = "const " + name + " = '";
    const auto start = page.find(opening);
    if (start == std::string::npos) return {};
    const auto from = start + opening.size();
    const auto end = page.find("';", from);
    return end == std::string::npos ? std::string() : page.substr(from, end - from);
}

TEST(PictureTestServiceNames, AreTheServicesOwn) {
    const automation::SystemCallScreenService service({});
    EXPECT_EQ(pageConstant("USER_SERVICE"), service.scriptName());

    const auto methods = service.methodTable();
    for (const char* constant : {"POLL_METHOD", "MARK_METHOD"}) {
        const auto hidden = pageConstant(constant);
        EXPECT_TRUE(
            std::any_of(methods.begin(), methods.end(), [&](const auto& method) { return method.name == hidden; }))
            << "the picture hides calls of '" << hidden << "' (" << constant << "), which systemCallScreen does not have";
    }
}

}  // namespace
