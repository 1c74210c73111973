#include "recordings/base64.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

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

// Whether 16 characters all belong to the alphabet, with the decoder's own
// tables: as many loads as decoding them, and no stores.
inline bool allInAlphabet(const unsigned char* in) {
    return ((decodeGroup(in) | decodeGroup(in + 4) | decodeGroup(in + 8) | decodeGroup(in + 12)) & badGroup) == 0;
}

// Where decoding stands between two pieces of one text.
struct DecodeState {
    std::uint32_t pending = 0;  // sextets of the group being gathered
    int gathered = 0;           // how many of them
    int padding = 0;
    bool broken = false;
};

// Whole groups of alphabet characters from `at` on, as long as they come.
// Answers where they stop.
inline std::size_t decodeCleanGroups(const unsigned char* in, std::size_t at, std::size_t length,
                                     std::uint8_t*& write) {
    while (at + 16 <= length) {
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
    while (at + 4 <= length) {
        const std::uint32_t a = decodeGroup(in + at);
        if (a & badGroup) break;
        storeGroup(write, a);
        write += 3;
        at += 4;
    }
    return at;
}

// Decodes `length` characters that continue the text `state` stands in.
// `out` has room for every group they can complete plus one byte for the
// four-byte stores. Answers the number of bytes written.
std::size_t decodePiece(DecodeState& state, const unsigned char* in, std::size_t length, std::uint8_t* out) {
    std::uint8_t* write = out;
    std::size_t at = 0;
    while (at < length) {
        if (state.gathered == 0 && state.padding == 0) {
            at = decodeCleanGroups(in, at, length, write);
        }
        // From a character that is not plain alphabet on, one at a time,
        // skipping what is outside the alphabet, until a group is whole again
        // and the fast loop can take over.
        while (at < length) {
            const unsigned char c = in[at++];
            const std::uint8_t value = sextetOf[c];
            if (value != notInAlphabet) {
                if (state.padding > 0) {
                    state.broken = true;
                    return static_cast<std::size_t>(write - out);
                }
                state.pending = state.pending << 6 | value;
                if (++state.gathered == 4) {
                    *write++ = static_cast<std::uint8_t>(state.pending >> 16);
                    *write++ = static_cast<std::uint8_t>(state.pending >> 8);
                    *write++ = static_cast<std::uint8_t>(state.pending);
                    state.pending = 0;
                    state.gathered = 0;
                    break;
                }
            } else if (c == '=') {
                // Padding stands for the third and fourth character of a group.
                if (state.gathered < 2 || state.gathered + state.padding >= 4) {
                    state.broken = true;
                    return static_cast<std::size_t>(write - out);
                }
                ++state.padding;
            }
        }
    }
    return static_cast<std::size_t>(write - out);
}

// The bytes of a padded last group, once the whole text is known to end there.
std::size_t finishDecoding(DecodeState& state, std::uint8_t* out) {
    if (state.padding == 0) {
        state.broken = state.gathered != 0;
        return 0;
    }
    if (state.gathered + state.padding != 4) {
        state.broken = true;
        return 0;
    }
    const std::uint32_t group = state.pending << (6 * state.padding);
    out[0] = static_cast<std::uint8_t>(group >> 16);
    if (state.gathered == 3) out[1] = static_cast<std::uint8_t>(group >> 8);
    return static_cast<std::size_t>(state.gathered - 1);
}

// Three bytes at a time, through a block that stays in cache, so that `out`
// is written once and not cleared first.
void appendTriples(const std::uint8_t* in, std::size_t size, std::string& out) {
    constexpr std::size_t blockBytes = 3 * 1024;
    char block[blockBytes / 3 * 4];
    while (size > 0) {
        const std::size_t take = std::min(size, blockBytes);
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
        size -= take;
    }
}

}  // namespace

std::optional<std::size_t> decodedBase64Size(std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    std::size_t letters = 0;  // characters of the alphabet
    int padding = 0;
    std::size_t at = 0;
    while (at < length) {
        if (padding == 0) {
            while (at + 16 <= length && allInAlphabet(in + at)) {
                at += 16;
                letters += 16;
            }
        }
        // The block that held something else, one character at a time.
        for (const std::size_t stop = std::min(length, at + 16); at < stop; ++at) {
            const unsigned char c = in[at];
            if (sextetOf[c] != notInAlphabet) {
                if (padding > 0) return std::nullopt;
                ++letters;
            } else if (c == '=') {
                const auto gathered = static_cast<int>(letters % 4);
                if (gathered < 2 || gathered + padding >= 4) return std::nullopt;
                ++padding;
            }
        }
    }
    const std::size_t gathered = letters % 4;
    if (padding > 0) {
        if (gathered + static_cast<std::size_t>(padding) != 4) return std::nullopt;
        return letters / 4 * 3 + gathered - 1;
    }
    if (gathered != 0) return std::nullopt;
    return letters / 4 * 3;
}

std::optional<platform::Error> decodeBase64(std::string_view text, const platform::ByteSink& sink,
                                            std::size_t pieceLength) {
    pieceLength = std::max<std::size_t>(pieceLength, 1);
    // Room for every group a piece can complete (with up to three characters
    // carried in from the one before), the padded last group's two bytes, and
    // the spare byte of the four-byte stores.
    const std::size_t capacity = (std::min(pieceLength, text.size()) + 3) / 4 * 3 + 3;
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());

    DecodeState state;
    std::size_t at = 0;
    for (;;) {
        const std::size_t take = std::min(pieceLength, text.size() - at);
        std::size_t made = decodePiece(state, in + at, take, buffer.get());
        at += take;
        const bool last = at == text.size();
        if (last && !state.broken) made += finishDecoding(state, buffer.get() + made);
        if (state.broken) return platform::Error{platform::POSIXErrorDomain, EINVAL, "Invalid base64 data"};
        if (made > 0) {
            if (auto error = sink({buffer.get(), made})) return error;
        }
        if (last) return std::nullopt;
    }
}

void Base64Encoder::append(std::span<const std::uint8_t> bytes, std::string& out) {
    if (waitingCount > 0) {
        while (waitingCount < 3 && !bytes.empty()) {
            waiting[waitingCount++] = bytes.front();
            bytes = bytes.subspan(1);
        }
        if (waitingCount < 3) return;
        appendTriples(waiting.data(), 3, out);
        waitingCount = 0;
    }
    const std::size_t whole = bytes.size() - bytes.size() % 3;
    appendTriples(bytes.data(), whole, out);
    for (const std::uint8_t byte : bytes.subspan(whole)) waiting[waitingCount++] = byte;
}

void Base64Encoder::finish(std::string& out) {
    if (waitingCount == 0) return;
    const std::uint32_t triple =
        std::uint32_t{waiting[0]} << 16 | (waitingCount == 2 ? std::uint32_t{waiting[1]} << 8 : 0);
    const auto& high = characterPairs[triple >> 12];
    const auto& low = characterPairs[triple & 0xFFF];
    const char group[4] = {high[0], high[1], waitingCount == 2 ? low[0] : '=', '='};
    out.append(group, 4);
    waitingCount = 0;
}

void appendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
    out.reserve(out.size() + base64Length(bytes.size()));
    Base64Encoder encoder;
    encoder.append(bytes, out);
    encoder.finish(out);
}

void encodeBase64InPlace(std::string& text, std::size_t size) {
    if (text.size() != base64Length(size)) std::abort();
    // Groups are written from the front, each behind the bytes still to be
    // read: group k ends at 4k + 4, and the bytes of group k + 1 start no
    // earlier than there.
    char* out = text.data();
    const char* in = out + text.size() - size;
    const std::size_t whole = size / 3;
    for (std::size_t group = 0; group < whole; ++group, in += 3, out += 4) {
        const std::uint32_t triple = std::uint32_t{static_cast<std::uint8_t>(in[0])} << 16 |
                                     std::uint32_t{static_cast<std::uint8_t>(in[1])} << 8 |
                                     static_cast<std::uint8_t>(in[2]);
        const auto& high = characterPairs[triple >> 12];
        const auto& low = characterPairs[triple & 0xFFF];
        const char characters[4] = {high[0], high[1], low[0], low[1]};
        std::memcpy(out, characters, 4);
    }
    const std::size_t left = size % 3;
    if (left == 0) return;
    const std::uint32_t triple = std::uint32_t{static_cast<std::uint8_t>(in[0])} << 16 |
                                 (left == 2 ? std::uint32_t{static_cast<std::uint8_t>(in[1])} << 8 : 0);
    const auto& high = characterPairs[triple >> 12];
    const auto& low = characterPairs[triple & 0xFFF];
    const char characters[4] = {high[0], high[1], left == 2 ? low[0] : '=', '='};
    std::memcpy(out, characters, 4);
}

}  // namespace recordings
