#pragma once

#include <cstdint>
#include <string>

#include "recordings/base64.h"

namespace test_support {

inline std::string base64Of(const std::string& bytes) {
    std::string out;
    recordings::appendBase64({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out);
    return out;
}

// Bytes that no text transformation leaves alone by accident; `seed` tells
// recordings apart.
inline std::string recordingBytes(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return bytes;
}

}  // namespace test_support
