#include "recordings/data_url.h"

#include <gtest/gtest.h>

#include <vector>

namespace recordings {
namespace {

struct HeaderCase {
    const char* name;
    std::string input;
    std::string payload;
};

// Shown by its name in test output.
void PrintTo(const HeaderCase& scenario, std::ostream* out) { *out << scenario.name; }

class DataUrlHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(DataUrlHeader, IsCutOffOnlyWhenItIsABase64Header) {
    EXPECT_EQ(withoutDataUrlHeader(GetParam().input), GetParam().payload);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataUrlHeader,
    testing::Values(HeaderCase{"PlainPayload", "Zm9v", "Zm9v"},
                    HeaderCase{"BrowserFileReader", "data:audio/webm;codecs=opus;base64,GkXfow==", "GkXfow=="},
                    HeaderCase{"NoMediaType", "data:;base64,Zm9v", "Zm9v"},
                    HeaderCase{"UpperCase", "DATA:audio/mp4;BASE64,Zm9v", "Zm9v"},
                    HeaderCase{"LeadingWhitespace", " \r\ndata:audio/mp4;base64,Zm9v", "Zm9v"},
                    HeaderCase{"NotBase64Encoded", "data:audio/webm,Zm9v", "data:audio/webm,Zm9v"},
                    HeaderCase{"NoComma", "data:audio/webm;base64", "data:audio/webm;base64"},
                    HeaderCase{"Base64NotLastParameter", "data:audio/webm;base64;x=1,Zm9v",
                               "data:audio/webm;base64;x=1,Zm9v"},
                    HeaderCase{"HeaderNotAtTheStart", "Zm9vdata:a;base64,Zm9v", "Zm9vdata:a;base64,Zm9v"},
                    HeaderCase{"EmptyPayload", "data:audio/mp4;base64,", ""}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(DataUrl, CarriesTheTypeAndThePayload) {
    const std::vector<std::uint8_t> bytes = {'f', 'o', 'o', 'b'};
    EXPECT_EQ(makeDataUrl("audio/mpeg", bytes), "data:audio/mpeg;base64,Zm9vYg==");
}

TEST(DataUrl, OfNoBytesEndsAfterTheHeader) { EXPECT_EQ(makeDataUrl("audio/mp4", {}), "data:audio/mp4;base64,"); }

}  // namespace
}  // namespace recordings
