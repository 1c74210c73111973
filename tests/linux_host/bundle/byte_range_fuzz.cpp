// A Range header against a reader written straight from the rules: the same
// answer for any header and file size, and an answer that never reaches
// past the file.
//
// Input: the first byte picks the file's size (0 to 255 bytes, or a size near
// the 64-bit limit for 255), the rest is the header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "linux_host/bundle/byte_range.h"
#include "tests/fuzzing/fuzz_check.h"

namespace {

using linux_host::RangeAnswer;
using Kind = RangeAnswer::Kind;

bool blank(char c) { return c == ' ' || c == '\t'; }

// A number of decimal digits that fits 64 bits; nothing for anything else.
std::optional<std::uint64_t> digits(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// "bytes=" FIRST "-" LAST, each side padded with blanks, one range only;
// anything else is ignored and the whole file sent.
RangeAnswer reference(std::string_view header, std::uint64_t size) {
    const RangeAnswer whole{Kind::whole, {0, size}};
    std::string text(header);
    while (!text.empty() && blank(text.front())) text.erase(0, 1);
    while (!text.empty() && blank(text.back())) text.pop_back();
    if (text.rfind("bytes=", 0) != 0) return whole;
    text.erase(0, 6);
    const auto dash = text.find('-');
    if (dash == std::string::npos || text.find(',') != std::string::npos) return whole;
    auto side = [](std::string part) {
        while (!part.empty() && blank(part.front())) part.erase(0, 1);
        while (!part.empty() && blank(part.back())) part.pop_back();
        return part;
    };
    const std::string first = side(text.substr(0, dash));
    const std::string last = side(text.substr(dash + 1));
    if (first.empty()) {
        const auto count = digits(last);
        if (!count) return whole;
        if (*count == 0 || size == 0) return {Kind::unsatisfiable, {}};
        const std::uint64_t length = std::min(*count, size);
        return {Kind::part, {size - length, length}};
    }
    const auto from = digits(first);
    if (!from) return whole;
    std::optional<std::uint64_t> to;
    if (!last.empty()) {
        to = digits(last);
        if (!to || *to < *from) return whole;
    }
    if (*from >= size) return {Kind::unsatisfiable, {}};
    const std::uint64_t end = to ? std::min(*to, size - 1) : size - 1;
    return {Kind::part, {*from, end - *from + 1}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint64_t fileSize = data[0] == 255 ? std::numeric_limits<std::uint64_t>::max() - 3 : data[0];
    const std::string_view header(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto answer = linux_host::answerRange(header, fileSize);
    FUZZ_CHECK(answer == reference(header, fileSize));
    if (answer.kind == Kind::part) {
        FUZZ_CHECK(answer.range.length > 0);
        FUZZ_CHECK(answer.range.first < fileSize);
        FUZZ_CHECK(answer.range.length <= fileSize - answer.range.first);
    }
    if (answer.kind == Kind::whole) FUZZ_CHECK(answer.range == (linux_host::ByteRange{0, fileSize}));
    return 0;
}
