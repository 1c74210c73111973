// base64 against a plain reference: the size check and the piecewise decoder
// agree with a decoder written straight from the rules, whatever the text and
// the piece length; every encoder gives back the bytes it was given; a
// data-URL header goes and nothing else does.
//
// Input: the first byte picks the decoder's piece length, the rest is text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recordings/base64.h"
#include "recordings/data_url.h"
#include "tests/fuzzing/fuzz_check.h"

namespace {

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The rules, read the simplest way: drop every character that is neither in
// the alphabet nor "="; what is left must be whole groups of four, with "="
// only as the last one or two characters of the last group.
std::optional<std::vector<std::uint8_t>> referenceDecode(std::string_view text) {
    std::string kept;
    for (char c : text) {
        if (valueOf(c) >= 0 || c == '=') kept += c;
    }
    if (kept.size() % 4 != 0) return std::nullopt;
    const std::size_t firstPad = kept.find('=');
    if (firstPad != std::string::npos) {
        if (firstPad + 2 < kept.size()) return std::nullopt;
        if (firstPad % 4 < 2) return std::nullopt;
        for (std::size_t i = firstPad; i < kept.size(); ++i) {
            if (kept[i] != '=') return std::nullopt;
        }
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < kept.size(); at += 4) {
        std::uint32_t group = 0;
        int pads = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int value = kept[at + i] == '=' ? (++pads, 0) : valueOf(kept[at + i]);
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pads < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pads < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

std::vector<std::uint8_t> decodeInPieces(std::string_view text, std::size_t pieceLength, bool& failed) {
    std::vector<std::uint8_t> bytes;
    const auto error = recordings::decodeBase64(
        text,
        [&](std::span<const std::uint8_t> piece) -> std::optional<platform::Error> {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            return std::nullopt;
        },
        pieceLength);
    failed = error.has_value();
    return bytes;
}

void checkDecoding(std::string_view text, std::size_t pieceLength) {
    const auto expected = referenceDecode(text);
    const auto size = recordings::decodedBase64Size(text);
    FUZZ_CHECK(size.has_value() == expected.has_value());
    bool failed = false;
    const auto bytes = decodeInPieces(text, pieceLength, failed);
    FUZZ_CHECK(failed == !expected.has_value());
    if (expected) {
        FUZZ_CHECK(*size == expected->size());
        FUZZ_CHECK(bytes == *expected);
    }
}

// Every way of encoding gives the same text, which decodes to the bytes.
void checkEncoding(std::span<const std::uint8_t> bytes, std::size_t pieceLength) {
    std::string whole;
    recordings::appendBase64(bytes, whole);
    FUZZ_CHECK(whole.size() == recordings::base64Length(bytes.size()));

    std::string pieced;
    recordings::Base64Encoder encoder;
    for (std::size_t at = 0; at < bytes.size(); at += pieceLength) {
        encoder.append(bytes.subspan(at, std::min(pieceLength, bytes.size() - at)), pieced);
    }
    encoder.finish(pieced);
    FUZZ_CHECK(pieced == whole);

    std::string inPlace(whole.size() - bytes.size(), '\0');
    inPlace.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    recordings::encodeBase64InPlace(inPlace, bytes.size());
    FUZZ_CHECK(inPlace == whole);

    const auto decoded = referenceDecode(whole);
    FUZZ_CHECK(decoded && std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()));

    recordings::DataUrlWriter writer("audio/wav", bytes.size());
    writer.append(bytes);
    const std::string url = std::move(writer).finish();
    FUZZ_CHECK(url == "data:audio/wav;base64," + whole);
    FUZZ_CHECK(recordings::withoutDataUrlHeader(url) == whole);
}

// The header rule read the simplest way: lower-case the text, skip the
// leading white space, and look for "data:" there and ";base64" just before
// the first comma.
std::string_view referenceWithoutHeader(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::size_t start = lowered.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string::npos || lowered.compare(start, 5, "data:") != 0) return text;
    const std::size_t comma = lowered.find(',', start);
    if (comma == std::string::npos || comma < 7 || lowered.compare(comma - 7, 7, ";base64") != 0) {
        return text;
    }
    return text.substr(comma + 1);
}

void checkDataUrlHeader(std::string_view text) {
    const std::string_view payload = recordings::withoutDataUrlHeader(text);
    const std::string_view expected = referenceWithoutHeader(text);
    FUZZ_CHECK(payload.data() == expected.data() && payload.size() == expected.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t pieceLength = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    checkDecoding(text, pieceLength);
    checkEncoding(std::span(data + 1, size - 1), pieceLength);
    checkDataUrlHeader(text);
    return 0;
}
