#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// What a recording is like to the code that moves it: bytes that never
// repeat (a xorshift sequence), so no cache, deduplication or shared piece
// makes the transfer cheaper than a real one.
std::vector<std::uint8_t> recordingBytes(std::size_t size);

// The base64 text of recordingBytes(size), checked with refuseRepeatingText.
std::string recordingBase64(std::size_t size);

// Aborts the benchmark when two 65,536-character blocks of `text` are the
// same: pieces of any power-of-two length from there up are made of whole
// blocks, and text with a shorter power-of-two period repeats whole blocks,
// so text whose pieces repeat is refused.
void refuseRepeatingText(std::string_view text);

}  // namespace bench
