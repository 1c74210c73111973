/*
 * Builds the benchmarks' data: a fixed xorshift byte sequence, its base64 text, and a check that
 * aborts when any 65,536-character block of the text repeats an earlier one.
 */
#include "bench/recordings/recording_data.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "recordings/base64.h"

namespace bench {

std::vector<std::uint8_t> recordingBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // The fixed seed gives the same bytes on every run. Each byte is bits 24 to 31 of the state
    // after one shift-and-xor round of 13, 7 and 17.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::string recordingBase64(std::size_t size) {
    std::string text;
    recordings::appendBase64(recordingBytes(size), text);
    refuseRepeatingText(text);
    return text;
}

void refuseRepeatingText(std::string_view text) {
    constexpr std::size_t block = 65536;
    std::unordered_map<std::string_view, std::size_t> seen;
    // Only whole blocks are compared; a shorter tail at the end is never checked.
    for (std::size_t at = 0; at + block <= text.size(); at += block) {
        const auto [earlier, fresh] = seen.emplace(text.substr(at, block), at);
        // emplace keeps the first offset, so `earlier` names where the repeated block first
        // appeared.
        if (!fresh) {
            std::fprintf(stderr,
                         "the recording data repeats (characters %zu and %zu start the same block); "
                         "a benchmark on it would flatter the transfer\n",
                         earlier->second, at);
            std::abort();
        }
    }
}

}  // namespace bench
