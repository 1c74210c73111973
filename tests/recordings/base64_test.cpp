#include "recordings/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace recordings {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Piece lengths that put every kind of boundary inside groups and blocks:
// single characters, lengths prime to the group of four, the fast loop's
// sixteen, and the store's own.
const std::size_t pieceLengths[] = {1, 2, 3, 4, 5, 7, 16, 17, 64, base64DecodePieceLength};

// The bytes `text` decodes to through pieces of `pieceLength` characters, or
// nothing when the decoder refuses it. Checks that no piece is handed over
// empty or larger than a piece can decode to.
std::optional<std::vector<std::uint8_t>> decoded(std::string_view text,
                                                 std::size_t pieceLength = base64DecodePieceLength) {
    std::vector<std::uint8_t> out;
    const auto error = decodeBase64(text, [&](std::span<const std::uint8_t> piece) -> std::optional<platform::Error> {
        EXPECT_FALSE(piece.empty());
        EXPECT_LE(piece.size(), (pieceLength + 3) / 4 * 3 + 2);
        out.insert(out.end(), piece.begin(), piece.end());
        return std::nullopt;
    }, pieceLength);
    if (error) {
        EXPECT_EQ(error->code, EINVAL);
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> decodedText(std::string_view text, std::size_t pieceLength = base64DecodePieceLength) {
    const auto bytes = decoded(text, pieceLength);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// A plain character-by-character decoder of the same rules, to hold both the
// size check and the piecewise decoder against.
std::optional<std::string> referenceDecode(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<int> sextets;
    int padding = 0;
    for (const char c : text) {
        const auto at = alphabet.find(c);
        if (at != std::string::npos) {
            if (padding > 0) return std::nullopt;
            sextets.push_back(static_cast<int>(at));
        } else if (c == '=') {
            const std::size_t inGroup = sextets.size() % 4;
            if (inGroup < 2 || inGroup + static_cast<std::size_t>(padding) >= 4) return std::nullopt;
            ++padding;
        }
    }
    const std::size_t inGroup = sextets.size() % 4;
    if (padding > 0 ? inGroup + static_cast<std::size_t>(padding) != 4 : inGroup != 0) return std::nullopt;
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const int sextet : sextets) {
        bits = bits << 6 | static_cast<std::uint32_t>(sextet);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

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
        EXPECT_EQ(decodedText(base64), plain) << base64;
        EXPECT_EQ(decodedBase64Size(base64), plain.size()) << base64;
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
        ASSERT_EQ(decodedBase64Size(base64), size);
        for (const std::size_t pieceLength : {std::size_t{5}, std::size_t{64}, base64DecodePieceLength}) {
            ASSERT_EQ(decoded(base64, pieceLength), bytes) << size << " in pieces of " << pieceLength;
        }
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
            ASSERT_EQ(decoded(dirty), bytes) << "junk at " << at;
            ASSERT_EQ(decodedBase64Size(dirty), bytes.size()) << "junk at " << at;
        }
    }
}

TEST(Base64, DecodesTextWrappedIntoLines) {
    const auto bytes = randomBytes(1000, 3);
    const std::string clean = encoded(bytes);
    std::string wrapped;
    for (std::size_t i = 0; i < clean.size(); i += 76) wrapped += clean.substr(i, 76) + "\r\n";
    for (const std::size_t pieceLength : pieceLengths) {
        EXPECT_EQ(decoded(wrapped, pieceLength), bytes) << "pieces of " << pieceLength;
    }
    EXPECT_EQ(decodedBase64Size(wrapped), bytes.size());
}

struct DecodeCase {
    const char* name;
    std::string input;
    std::optional<std::string> output;  // absent: must not decode
};

// Shown by its name in test output.
void PrintTo(const DecodeCase& scenario, std::ostream* out) { *out << scenario.name; }

class Base64Decoding : public testing::TestWithParam<DecodeCase> {};

// The size check and the decoder in pieces of every length agree on each case.
TEST_P(Base64Decoding, AcceptsOnlyWholePaddedGroups) {
    const auto& expected = GetParam().output;
    const auto size = decodedBase64Size(GetParam().input);
    if (!expected) {
        EXPECT_FALSE(size) << "size " << *size;
    } else {
        EXPECT_EQ(size, expected->size());
    }
    for (const std::size_t pieceLength : pieceLengths) {
        EXPECT_EQ(decodedText(GetParam().input, pieceLength), expected) << "pieces of " << pieceLength;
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
                    DecodeCase{"WholeBlockAfterPadding", "AAAAAAAAAAAAZg==AAAAAAAAAAAAAAAA", std::nullopt},
                    DecodeCase{"PaddingInsideLongText", "Zm9vYmFyZm9vYmFyZm9vYmFy=m9vYmFyZm9vYmFy", std::nullopt},
                    DecodeCase{"ThreePaddingCharacters", "Zg===", std::nullopt},
                    DecodeCase{"UrlSafeCharactersAreNotTheAlphabet", "-_-_", ""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// ---- in pieces -----------------------------------------------------------

// What a text's tail looks like around the place a piece ends: each form is
// put so that the boundary falls before, inside and after it.
struct BoundaryCase {
    const char* name;
    std::size_t bytes;       // recording size; its text is cut at `at` and `insert` put there
    std::string insert;
    bool valid;
};

void PrintTo(const BoundaryCase& scenario, std::ostream* out) { *out << scenario.name; }

class Base64PieceBoundaries : public testing::TestWithParam<BoundaryCase> {};

TEST_P(Base64PieceBoundaries, DecodeAsTheWholeTextWould) {
    constexpr std::size_t pieceLength = 64;
    const auto bytes = randomBytes(GetParam().bytes, 11);
    const std::string clean = encoded(bytes);
    ASSERT_GT(clean.size(), 3 * pieceLength);
    // Every offset within a few characters of the first and the last piece
    // boundaries inside the text, and the very end.
    std::vector<std::size_t> offsets;
    for (const std::size_t boundary : {pieceLength, pieceLength * 2, clean.size() / pieceLength * pieceLength}) {
        for (std::size_t at = boundary - 5; at <= std::min(boundary + 5, clean.size()); ++at) offsets.push_back(at);
    }
    offsets.push_back(clean.size());
    for (const std::size_t at : offsets) {
        std::string text = clean;
        text.insert(at, GetParam().insert);
        const auto expected = referenceDecode(text);
        ASSERT_EQ(expected.has_value(), GetParam().valid) << "at " << at;
        for (const std::size_t length : {pieceLength - 1, pieceLength, pieceLength + 1}) {
            ASSERT_EQ(decodedText(text, length), expected) << "at " << at << ", pieces of " << length;
        }
        ASSERT_EQ(decodedBase64Size(text), expected ? std::optional(expected->size()) : std::nullopt) << "at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64PieceBoundaries,
    testing::Values(BoundaryCase{"LineBreak", 300, "\r\n", true}, BoundaryCase{"Spaces", 300, "   ", true},
                    BoundaryCase{"WrappedLineBreakAndSpace", 301, "\r\n \t", true},
                    BoundaryCase{"NonAsciiCharacter", 302, "\xC3\xA9", true},
                    // The text of 301 bytes ends in "=", of 302 bytes in "==".
                    BoundaryCase{"StrayPadding", 300, "=", false}, BoundaryCase{"StrayDoublePadding", 300, "==", false},
                    BoundaryCase{"ExtraPaddingAtAnyPlace", 301, "=", false},
                    BoundaryCase{"OneCharacterTooMany", 300, "A", false},
                    BoundaryCase{"TwoCharactersTooMany", 301, "AB", false}),
    [](const testing::TestParamInfo<BoundaryCase>& info) { return std::string(info.param.name); });

// A fault in the last piece of a long text: the size check refuses the text
// before a byte is handed over, while the decoder itself only finds out there.
TEST(Base64InPieces, AFaultInTheLastPieceIsFoundByTheSizeCheck) {
    const std::string clean = encoded(randomBytes(3 * 192 * 1024 + 2, 5));  // ends in "="
    const std::pair<const char*, std::string> faults[] = {
        {"data after the padding", clean + "QQ=="},
        {"padding too early", clean.substr(0, clean.size() - 3) + "=" + clean.substr(clean.size() - 3)},
        {"unpadded remainder", clean.substr(0, clean.size() - 1) + "AB"},
    };
    for (const auto& [name, text] : faults) {
        EXPECT_FALSE(decodedBase64Size(text)) << name;
        std::size_t handedOver = 0;
        const auto error = decodeBase64(text, [&](std::span<const std::uint8_t> piece) -> std::optional<platform::Error> {
            handedOver += piece.size();
            return std::nullopt;
        });
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->code, EINVAL) << name;
        EXPECT_EQ(handedOver, 3 * 192 * 1024u) << name;
    }
}

// Random short texts over a handful of characters reach every combination of
// group position, padding and skipped character the rules distinguish.
TEST(Base64InPieces, SizeCheckAndDecoderAgreeWithAPlainDecoderOnRandomTexts) {
    const std::string characters = "Zm9g+/==  \n*";
    std::mt19937 engine(42);
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text(engine() % 14, ' ');
        for (char& c : text) c = characters[engine() % characters.size()];
        const auto expected = referenceDecode(text);
        valid += expected ? 1 : 0;
        ASSERT_EQ(decodedBase64Size(text), expected ? std::optional(expected->size()) : std::nullopt) << text;
        for (const std::size_t length : {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{64}}) {
            ASSERT_EQ(decodedText(text, length), expected) << "'" << text << "' in pieces of " << length;
        }
    }
    // Both answers must have come up often enough to mean something.
    EXPECT_GT(valid, 1000);
    EXPECT_LT(valid, 19000);
}

// Texts long enough for the sixteen-character blocks, each a valid text with
// a few characters put in, taken out or changed, so that faults also stand
// right before, inside and after whole blocks of plain alphabet.
TEST(Base64InPieces, SizeCheckAndDecoderAgreeWithAPlainDecoderOnDamagedTexts) {
    const std::string characters = "AZg=  \n*";
    std::mt19937 engine(7);
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = encoded(randomBytes(engine() % 40, static_cast<unsigned>(round)));
        for (int change = 1 + static_cast<int>(engine() % 2); change > 0; --change) {
            const std::size_t at = engine() % (text.size() + 1);
            const char c = characters[engine() % characters.size()];
            switch (engine() % 3) {
            case 0:
                text.insert(at, 1, c);
                break;
            case 1:
                if (at < text.size()) text.erase(at, 1);
                break;
            default:
                if (at < text.size()) text[at] = c;
                break;
            }
        }
        const auto expected = referenceDecode(text);
        valid += expected ? 1 : 0;
        ASSERT_EQ(decodedBase64Size(text), expected ? std::optional(expected->size()) : std::nullopt) << text;
        for (const std::size_t length : {std::size_t{3}, std::size_t{16}, std::size_t{64}}) {
            ASSERT_EQ(decodedText(text, length), expected) << "'" << text << "' in pieces of " << length;
        }
    }
    EXPECT_GT(valid, 1000);
    EXPECT_LT(valid, 19000);
}

TEST(Base64InPieces, ASinkErrorStopsTheDecoding) {
    const std::string text = encoded(randomBytes(1000, 2));
    int pieces = 0;
    const auto error = decodeBase64(text, [&](std::span<const std::uint8_t>) -> std::optional<platform::Error> {
        ++pieces;
        return platform::Error{"test", 28, "full"};
    }, 16);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "full");
    EXPECT_EQ(pieces, 1);
}

// Pieces of any length, as reads that come back short hand them over.
TEST(Base64InPieces, EncoderGivesTheSameTextWhateverThePieces) {
    const auto bytes = randomBytes(1000, 4);
    const std::string whole = encoded(bytes);
    std::mt19937 engine(8);
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{0}}) {
        std::string out = "x";
        Base64Encoder encoder;
        for (std::size_t at = 0; at < bytes.size();) {
            // Size 0 stands for random sizes, empty pieces included.
            const std::size_t take = std::min(pieceSize ? pieceSize : engine() % 8, bytes.size() - at);
            encoder.append(std::span(bytes).subspan(at, take), out);
            at += take;
        }
        encoder.finish(out);
        EXPECT_EQ(out, "x" + whole) << "pieces of " << pieceSize;
        // Finished, it starts over.
        encoder.append(bytesOf("f"), out);
        encoder.finish(out);
        EXPECT_TRUE(out.ends_with(whole + "Zg==")) << "pieces of " << pieceSize;
    }
}

// Bytes received at the tail of their text's memory: every length of the last
// group, the encoder's own blocks, and one large enough that the text overtakes
// the bytes many times over.
TEST(Base64InPlace, GivesTheTextAppendBase64Gives) {
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 13; ++size) sizes.push_back(size);
    sizes.push_back(3 * 1024 + 1);
    sizes.push_back(1000003);
    for (const std::size_t size : sizes) {
        const auto bytes = randomBytes(size, static_cast<unsigned>(size) + 11);
        std::string expected;
        appendBase64(bytes, expected);
        std::string text(base64Length(size), '?');
        std::copy(bytes.begin(), bytes.end(), text.end() - static_cast<std::ptrdiff_t>(size));
        encodeBase64InPlace(text, size);
        ASSERT_EQ(text, expected) << size;
    }
}

}  // namespace
}  // namespace recordings
