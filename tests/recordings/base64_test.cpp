#include "recordings/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace recordings {
namespace {

std::string text(const platform::FileBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

std::string encoded(std::span<const std::uint8_t> bytes) {
    std::string out;
    appendBase64(bytes, out);
    return out;
}

// A plain bit-by-bit encoder to hold the table-driven one against.
std::string referenceEncode(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const std::uint8_t byte : bytes) {
        bits = bits << 8 | byte;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(alphabet[(bits >> count) & 0x3F]);
        }
    }
    if (count > 0) out.push_back(alphabet[(bits << (6 - count)) & 0x3F]);
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 engine(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(engine());
    return bytes;
}

struct KnownPair {
    std::string plain;
    std::string base64;
};

// RFC 4648, section 10.
const KnownPair rfcVectors[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},      {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    for (const auto& [plain, base64] : rfcVectors) {
        EXPECT_EQ(encoded(bytesOf(plain)), base64) << plain;
        const auto decoded = decodeBase64(base64);
        ASSERT_TRUE(decoded) << base64;
        EXPECT_EQ(text(*decoded), plain) << base64;
    }
}

TEST(Base64, EncodingAppendsToWhatIsThere) {
    std::string out = "data:x;base64,";
    appendBase64(bytesOf("foob"), out);
    EXPECT_EQ(out, "data:x;base64,Zm9vYg==");
}

// Sizes on both sides of the twelve-byte blocks of the encoder and the
// sixteen-character blocks of the decoder, and one large enough for many.
TEST(Base64, RoundTripsEveryLengthAcrossTheBlockSizes) {
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 80; ++size) sizes.push_back(size);
    sizes.push_back(100000);
    for (const std::size_t size : sizes) {
        const auto bytes = randomBytes(size, static_cast<unsigned>(size));
        const std::string base64 = encoded(bytes);
        ASSERT_EQ(base64, referenceEncode(bytes)) << size;
        ASSERT_EQ(base64.size(), base64Length(size));
        const auto decoded = decodeBase64(base64);
        ASSERT_TRUE(decoded) << size;
        ASSERT_EQ(std::vector<std::uint8_t>(decoded->begin(), decoded->end()), bytes) << size;
    }
}

// A character outside the alphabet anywhere, including inside the fast
// loop's first and last blocks, must be skipped and not end the decoding.
TEST(Base64, SkipsCharactersOutsideTheAlphabetWhereverTheyStand) {
    const auto bytes = randomBytes(300, 7);
    const std::string clean = encoded(bytes);
    const std::vector<std::string> junks = {"\n", " ", "\r\n", "*", "\t", "-", "_", "\xC3\xA9", std::string(1, '\0')};
    for (const std::string& junk : junks) {
        for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                               clean.size() / 2, clean.size() - 5, clean.size() - 1, clean.size()}) {
            std::string dirty = clean;
            dirty.insert(at, junk);
            const auto decoded = decodeBase64(dirty);
            ASSERT_TRUE(decoded) << "junk at " << at;
            ASSERT_EQ(std::vector<std::uint8_t>(decoded->begin(), decoded->end()), bytes) << "junk at " << at;
        }
    }
}

TEST(Base64, DecodesTextWrappedIntoLines) {
    const auto bytes = randomBytes(1000, 3);
    const std::string clean = encoded(bytes);
    std::string wrapped;
    for (std::size_t i = 0; i < clean.size(); i += 76) wrapped += clean.substr(i, 76) + "\r\n";
    const auto decoded = decodeBase64(wrapped);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::vector<std::uint8_t>(decoded->begin(), decoded->end()), bytes);
}

struct DecodeCase {
    const char* name;
    std::string input;
    std::optional<std::string> output;  // absent: must not decode
};

// Shown by its name in test output.
void PrintTo(const DecodeCase& scenario, std::ostream* out) { *out << scenario.name; }

class Base64Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decoding, AcceptsOnlyWholePaddedGroups) {
    const auto decoded = decodeBase64(GetParam().input);
    if (!GetParam().output) {
        EXPECT_FALSE(decoded) << "decoded to '" << text(*decoded) << "'";
    } else {
        ASSERT_TRUE(decoded);
        EXPECT_EQ(text(*decoded), *GetParam().output);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decoding,
    testing::Values(DecodeCase{"Empty", "", ""}, DecodeCase{"OnlySkippedCharacters", " \n\t*", ""},
                    DecodeCase{"SpaceInsideAGroup", "Zm 9v", "foo"},
                    DecodeCase{"SpaceBetweenPadding", "Zg= =", "f"},
                    DecodeCase{"LinesAfterPadding", "Zm8=\r\n\r\n", "fo"},
                    DecodeCase{"OneCharacterShort", "Zm9", std::nullopt},
                    DecodeCase{"LoneCharacter", "Z", std::nullopt},
                    DecodeCase{"MissingPadding", "Zg", std::nullopt},
                    DecodeCase{"HalfThePadding", "Zg=", std::nullopt},
                    DecodeCase{"PaddingTooEarly", "Z===", std::nullopt},
                    DecodeCase{"PaddingAlone", "====", std::nullopt},
                    DecodeCase{"PaddingAfterWholeGroup", "Zm9v=", std::nullopt},
                    DecodeCase{"DataAfterPadding", "Zg==Zg==", std::nullopt},
                    DecodeCase{"PaddingInsideLongText", "Zm9vYmFyZm9vYmFyZm9vYmFy=m9vYmFyZm9vYmFy", std::nullopt},
                    DecodeCase{"ThreePaddingCharacters", "Zg===", std::nullopt},
                    DecodeCase{"UrlSafeCharactersAreNotTheAlphabet", "-_-_", ""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace recordings
