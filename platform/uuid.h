/*
 * Makes and reads 128-bit identifiers. `random` fills sixteen bytes from a per-thread 64-bit
 * engine, seeded once per thread, then stamps the version and variant bits. `parse` and
 * `uuidString` convert between those bytes and the hyphenated text. Equality and ordering compare
 * the bytes in order.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit call identifier. `random()` gives a version-4 UUID; `uuidString()`
// its 36-character form with upper-case hexadecimal digits.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() = default;
    explicit constexpr UUID(const Bytes& bytes) : bytes_(bytes) {}

    static UUID random() {
        thread_local std::mt19937_64 engine{std::random_device{}()};
        Bytes bytes{};
        // Two draws fill the sixteen bytes, each word's lowest byte first.
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const std::uint64_t word = engine();
            for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
        // Only the high nibble is replaced, so byte 6 always reads 4x in text.
        bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
        bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
        return UUID(bytes);
    }

    // Accepts the 8-4-4-4-12 form in either case.
    static std::optional<UUID> parse(std::string_view text) {
        // The fixed length keeps `text[i + 1]` in range: pairs start at 0, 2, … 34, skipping the
        // hyphens at 8, 13, 18 and 23, and they fill exactly sixteen bytes.
        if (text.size() != 36) return std::nullopt;
        Bytes bytes{};
        std::size_t byte = 0;
        for (std::size_t i = 0; i < text.size();) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                if (text[i] != '-') return std::nullopt;
                ++i;
                continue;
            }
            const int high = hexValue(text[i]);
            const int low = hexValue(text[i + 1]);
            // Either a non-hex character or a misplaced hyphen gives -1 here and rejects the text.
            if (high < 0 || low < 0) return std::nullopt;
            bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
            i += 2;
        }
        return UUID(bytes);
    }

    std::string uuidString() const {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string text;
        text.reserve(36);
        for (std::size_t i = 0; i < bytes_.size(); ++i) {
            // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups.
            if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
            text.push_back(digits[bytes_[i] >> 4]);
            text.push_back(digits[bytes_[i] & 0x0F]);
        }
        return text;
    }

    const Bytes& bytes() const { return bytes_; }
    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    Bytes bytes_{};
};

}  // namespace platform
