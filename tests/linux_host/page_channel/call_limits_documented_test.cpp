// The call limits and failure messages a web developer reads about are the
// ones the bridge holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "linux_host/page_channel/call_limits.h"
#include "shell/bridge_service_call.h"

namespace {

// Reads a file from the source tree named by the SOFTPHONE_SOURCE_DIR macro. A missing file yields
// empty text, which the caller's ASSERT_FALSE catches.
std::string fileText(const std::string& relativePath) {
    std::ifstream file(std::string(SOFTPHONE_SOURCE_DIR) + "/" + relativePath);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// 20000 as "20,000", as the documents write it.
std::string withThousands(std::size_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that begins a group of three counted from the right. For
        // 20000, five digits put one comma before index 2, giving 20,000.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// Both documents must state each limit in withThousands form and quote the refusal prefix. Every
// Excess refusal must begin with that prefix, so the quoted text stays accurate.
TEST(CallLimitsDocumented, TheArchitectureGuideAndTheWebAppsDeclarationsStateTheLimitsAndTheirRefusal) {
    using namespace linux_host::calllimits;
    for (const char* document : {"docs/architecture.md", "web/callservice.d.ts"}) {
        const std::string text = fileText(document);
        ASSERT_FALSE(text.empty()) << document;
        for (const std::string& stated :
             {withThousands(maxValues) + " values", withThousands(maxArrayLength) + " items",
              withThousands(maxKeys) + " members", std::to_string(maxDepth) + " levels",
              std::string("\"The call's options are too large: ...\"")}) {
            EXPECT_NE(text.find(stated), std::string::npos) << document << " does not say " << stated;
        }
    }
    // The refusal the documents quote is where every refusal starts.
    for (const Excess excess : {Excess::values, Excess::arrayLength, Excess::keys, Excess::depth}) {
        // rfind starting at position 0 acts as a starts-with check.
        EXPECT_EQ(refusal(excess).rfind("The call's options are too large: ", 0), 0u);
    }
}

}  // namespace

namespace {

// Each bridge failure message must appear verbatim, in double quotes, in the declarations file.
TEST(CallLimitsDocumented, TheWebAppsDeclarationsQuoteTheBridgesFailureMessages) {
    const std::string text = fileText("web/callservice.d.ts");
    for (const std::string message : {shell::serviceFailedMessage, shell::unansweredMessage}) {
        EXPECT_NE(text.find("\"" + message + "\""), std::string::npos) << message;
    }
}

}  // namespace
