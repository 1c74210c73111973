#include "recordings/base64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace recordings {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t notInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> makeValues() {
    std::array<std::uint8_t, 256> values{};
    for (auto& value : values) value = notInAlphabet;
    for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = i;
    return values;
}
constexpr auto sextetOf = makeValues();

// One table per position in a group of four characters: each gives the
// character's six bits already placed in the three output bytes (first byte
// lowest), so a group decodes with four loads and three ORs. Characters
// outside the alphabet set bit 24, which no valid group reaches.
constexpr std::uint32_t badGroup = 0x01000000;
using GroupTable = std::array<std::uint32_t, 256>;

constexpr GroupTable makeGroupTable(int position) {
    GroupTable table{};
    for (int c = 0; c < 256; ++c) {
        const std::uint32_t v = sextetOf[c];
        if (v == notInAlphabet) {
            table[c] = badGroup;
            continue;
        }
        switch (position) {
        case 0:
            table[c] = v << 2;
            break;
        case 1:
            table[c] = (v >> 4) | ((v & 0x0F) << 12);
            break;
        case 2:
            table[c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
            break;
        default:
            table[c] = v << 16;
            break;
        }
    }
    return table;
}
constexpr GroupTable group0 = makeGroupTable(0);
constexpr GroupTable group1 = makeGroupTable(1);
constexpr GroupTable group2 = makeGroupTable(2);
constexpr GroupTable group3 = makeGroupTable(3);

inline std::uint32_t decodeGroup(const unsigned char* in) {
    return group0[in[0]] | group1[in[1]] | group2[in[2]] | group3[in[3]];
}

// Stores the group's three bytes with one four-byte store; the fourth byte is
// overwritten by the next group or cut off at the end.
inline void storeGroup(std::uint8_t* out, std::uint32_t group) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(group >> 8),
                                   static_cast<std::uint8_t>(group >> 16), 0};
    std::memcpy(out, bytes, 4);
}

// Pairs of characters for every 12-bit value, so that three bytes encode with
// two table loads.
using PairTable = std::array<std::array<char, 2>, 4096>;
constexpr PairTable makePairTable() {
    PairTable table{};
    for (int i = 0; i < 4096; ++i) table[i] = {alphabet[i >> 6], alphabet[i & 0x3F]};
    return table;
}
constexpr PairTable characterPairs = makePairTable();

}  // namespace

std::optional<platform::FileBytes> decodeBase64(std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();

    platform::FileBytes out;
    // One spare byte for the four-byte stores.
    out.resize(length / 4 * 3 + 1);
    std::uint8_t* const begin = out.data();
    std::uint8_t* write = begin;

    // Clean text first: whole groups of alphabet characters. The last group is
    // left to the careful loop below, as it may hold padding.
    std::size_t at = 0;
    if (length >= 4) {
        const std::size_t fastEnd = length - 4;
        while (at + 16 <= fastEnd) {
            const std::uint32_t a = decodeGroup(in + at);
            const std::uint32_t b = decodeGroup(in + at + 4);
            const std::uint32_t c = decodeGroup(in + at + 8);
            const std::uint32_t d = decodeGroup(in + at + 12);
            if ((a | b | c | d) & badGroup) break;
            storeGroup(write, a);
            storeGroup(write + 3, b);
            storeGroup(write + 6, c);
            storeGroup(write + 9, d);
            write += 12;
            at += 16;
        }
        while (at + 4 <= fastEnd) {
            const std::uint32_t a = decodeGroup(in + at);
            if (a & badGroup) break;
            storeGroup(write, a);
            write += 3;
            at += 4;
        }
    }

    // From the first character that is not plain alphabet on: one character at
    // a time, skipping what is outside the alphabet.
    std::uint32_t pending = 0;  // sextets of the group being gathered
    int gathered = 0;           // how many of them
    int padding = 0;
    for (; at < length; ++at) {
        const unsigned char c = in[at];
        const std::uint8_t value = sextetOf[c];
        if (value != notInAlphabet) {
            if (padding > 0) return std::nullopt;
            pending = pending << 6 | value;
            if (++gathered == 4) {
                *write++ = static_cast<std::uint8_t>(pending >> 16);
                *write++ = static_cast<std::uint8_t>(pending >> 8);
                *write++ = static_cast<std::uint8_t>(pending);
                pending = 0;
                gathered = 0;
            }
        } else if (c == '=') {
            // Padding stands for the third and fourth character of a group.
            if (gathered < 2 || gathered + padding >= 4) return std::nullopt;
            ++padding;
        }
    }
    if (padding > 0) {
        if (gathered + padding != 4) return std::nullopt;
        pending <<= 6 * padding;
        *write++ = static_cast<std::uint8_t>(pending >> 16);
        if (gathered == 3) *write++ = static_cast<std::uint8_t>(pending >> 8);
    } else if (gathered != 0) {
        return std::nullopt;
    }

    out.resize(static_cast<std::size_t>(write - begin));
    return out;
}

void appendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
    out.reserve(out.size() + base64Length(bytes.size()));
    // Encoded a block at a time into a small buffer that stays in cache, then
    // appended: the string's memory is written once, not cleared first.
    constexpr std::size_t blockBytes = 3 * 1024;
    char block[blockBytes / 3 * 4];
    const std::uint8_t* in = bytes.data();
    std::size_t left = bytes.size();

    while (left >= 3) {
        const std::size_t take = std::min(left - left % 3, blockBytes);
        char* write = block;
        for (const std::uint8_t* end = in + take; in != end; in += 3) {
            const std::uint32_t triple = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
            const auto& high = characterPairs[triple >> 12];
            const auto& low = characterPairs[triple & 0xFFF];
            const char group[4] = {high[0], high[1], low[0], low[1]};
            std::memcpy(write, group, 4);
            write += 4;
        }
        out.append(block, static_cast<std::size_t>(write - block));
        left -= take;
    }
    if (left > 0) {
        const std::uint32_t triple = std::uint32_t{in[0]} << 16 | (left == 2 ? std::uint32_t{in[1]} << 8 : 0);
        const auto& high = characterPairs[triple >> 12];
        const auto& low = characterPairs[triple & 0xFFF];
        const char group[4] = {high[0], high[1], left == 2 ? low[0] : '=', '='};
        out.append(group, 4);
    }
}

}  // namespace recordings
