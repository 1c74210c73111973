/*
 * Reads a single byte range from a Range header, measured against a file's size. Anything it does
 * not serve, whether malformed, in another unit, or a list of ranges, falls back to the whole
 * file. Only a well-formed range that misses every byte of the file is unsatisfiable.
 */
#include "linux_host/bundle/byte_range.h"

#include <charconv>
#include <limits>

namespace linux_host {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Digits only, no sign and no overflow.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    // from_chars into an unsigned type accepts no sign and reports overflow as an error, and the
    // end check rejects trailing text such as "12x".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

RangeAnswer answerRange(std::optional<std::string_view> header, std::uint64_t size) {
    const RangeAnswer whole{RangeAnswer::Kind::whole, {0, size}};
    if (!header) return whole;
    std::string_view text = trimmed(*header);
    constexpr std::string_view unit = "bytes=";
    if (text.substr(0, unit.size()) != unit) return whole;
    text = trimmed(text.substr(unit.size()));
    // Several ranges are served as the whole file, not as a 416.
    if (text.find(',') != std::string_view::npos) return whole;
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return whole;
    const auto firstText = trimmed(text.substr(0, dash));
    const auto lastText = trimmed(text.substr(dash + 1));
    const RangeAnswer unsatisfiable{RangeAnswer::Kind::unsatisfiable, {}};

    if (firstText.empty()) {
        // The last n bytes.
        const auto suffix = number(lastText);
        if (!suffix) return whole;
        // "bytes=-0", or any suffix on an empty file, gives a 416.
        if (*suffix == 0 || size == 0) return unsatisfiable;
        // "bytes=-500" on a 300-byte file gives all 300 bytes from 0; on a 1000-byte file it gives
        // {500, 500}.
        const std::uint64_t length = *suffix < size ? *suffix : size;
        return {RangeAnswer::Kind::part, {size - length, length}};
    }
    const auto first = number(firstText);
    if (!first) return whole;
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    if (!lastText.empty()) {
        const auto given = number(lastText);
        // A reversed range such as "bytes=5-2" is ignored as malformed.
        if (!given || *given < *first) return whole;
        last = *given;
    }
    if (*first >= size) return unsatisfiable;
    // An open or overlong end is clipped to the file: "bytes=900-" on 1000 bytes gives {900, 100},
    // while "bytes=1000-" gives a 416.
    if (last >= size) last = size - 1;
    return {RangeAnswer::Kind::part, {*first, last - *first + 1}};
}

}  // namespace linux_host
