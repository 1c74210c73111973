/*
 * Checks the two data URL helpers in recordings. withoutDataUrlHeader strips a leading base64 data
 * URL header and otherwise returns its input unchanged. DataUrlWriter builds a data URL from a
 * MIME type and bytes: it is built with an expected size, fed pieces through append, and consumed
 * by finish called on an rvalue.
 */
#include "recordings/data_url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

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

// A header is removed only if it starts the text, where leading whitespace is allowed and case
// does not matter, and only if base64 is the parameter directly before the comma. A missing comma,
// a data URL that is not base64, or base64 followed by another parameter leaves the whole text as
// given.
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

// Feeds bytes to the writer in pieces of pieceSize, and substr makes the last piece shorter when
// needed. pieceSize must be nonzero whenever bytes is not empty, or the loop never advances.
std::string dataUrlOf(std::string_view mimeType, std::uint64_t expected, std::string_view bytes,
                      std::size_t pieceSize) {
    DataUrlWriter writer(mimeType, expected);
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        const auto piece = bytes.substr(at, pieceSize);
        writer.append({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    }
    return std::move(writer).finish();
}

TEST(DataUrl, CarriesTheTypeAndThePayload) {
    EXPECT_EQ(dataUrlOf("audio/mpeg", 4, "foob", 4), "data:audio/mpeg;base64,Zm9vYg==");
}

TEST(DataUrl, OfNoBytesEndsAfterTheHeader) { EXPECT_EQ(dataUrlOf("audio/mp4", 0, "", 1), "data:audio/mp4;base64,"); }

// The expected size only reserves room: a file that turned out shorter or
// longer than it said still gives exactly its own URL.
TEST(DataUrl, IsTheSameWhateverThePiecesAndTheExpectedSize) {
    const std::string bytes = "foobar, and then some more bytes";
    const std::string url = "data:audio/ogg;base64,Zm9vYmFyLCBhbmQgdGhlbiBzb21lIG1vcmUgYnl0ZXM=";
    // Piece sizes 1 to 5 split the 3-byte base64 groups at every offset, and 32 hands the whole
    // 32-byte text over in one piece. The expected sizes fall short of, match and overshoot the
    // real length.
    for (const std::size_t pieceSize : {1, 2, 3, 4, 5, 32}) {
        for (const std::uint64_t expected : {std::uint64_t{0}, std::uint64_t{bytes.size()}, std::uint64_t{1000}}) {
            EXPECT_EQ(dataUrlOf("audio/ogg", expected, bytes, pieceSize), url) << pieceSize << " " << expected;
        }
    }
}

// Room for the whole URL is taken when writing starts, so that the payload
// never moves while it grows.
TEST(DataUrl, ReservesTheWholeUrlAtOnce) {
    DataUrlWriter writer("audio/mp4", 3000);
    const std::string bytes(3000, 'x');
    writer.append({reinterpret_cast<const std::uint8_t*>(bytes.data()), 1});
    const std::string url = std::move(writer).finish();
    // 3000 bytes take 4000 base64 characters, and the header here has 22 characters, so the
    // capacity must reach at least 4022 even though only one byte was appended.
    EXPECT_GE(url.capacity(), std::string("data:audio/mp4;base64,").size() + 4000);
}

}  // namespace
}  // namespace recordings
