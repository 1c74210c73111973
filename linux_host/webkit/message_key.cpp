/*
 * Makes and checks the key a page must send. `newMessageKey` draws four 32-bit words and writes
 * each as eight lower-case hex digits, low nibble first, giving 32 characters. `isMessageKey`
 * compares a sent key with it.
 */
#include "linux_host/webkit/message_key.h"

#include <cstdint>
#include <random>

namespace linuxhost {

std::string newMessageKey() {
    // 128 bits from the system's entropy source.
    std::random_device source;
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (int word = 0; word < 4; ++word) {
        auto bits = static_cast<std::uint32_t>(source());
        for (int digit = 0; digit < 8; ++digit, bits >>= 4) key += digits[bits & 0xF];
    }
    return key;
}

bool isMessageKey(std::string_view sent, std::string_view key) {
    if (sent.size() != key.size()) return false;
    unsigned difference = 0;
    // ORs every byte difference together instead of returning at the first mismatch, so the time
    // taken does not depend on where the strings differ.
    for (std::size_t i = 0; i < key.size(); ++i) difference |= static_cast<unsigned char>(sent[i] ^ key[i]);
    return difference == 0;
}

}  // namespace linuxhost
