#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace linux_host {

// Bytes [first, first + length) of a file.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    bool operator==(const ByteRange&) const = default;
};

// What a request's Range header asks of a file of `size` bytes, as a web
// server reads it: the whole file when there is no header or one it does not
// serve (not in bytes, malformed, or several ranges), one range clipped to
// the file, or nothing when no byte of the file is in range (a 416).
struct RangeAnswer {
    enum class Kind { whole, part, unsatisfiable };
    Kind kind = Kind::whole;
    ByteRange range;  // the bytes to send, for `whole` and `part`
    bool operator==(const RangeAnswer&) const = default;
};

RangeAnswer answerRange(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace linux_host
