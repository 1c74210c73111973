#include "linux_host/page_channel/message_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace linux_host {

std::string newMessageKey() {
    // 128 bits from the kernel's random source; without them there is no key
    // worth the name, so the program does not go on.
    std::uint8_t bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) std::abort();
        got += static_cast<std::size_t>(read);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (const std::uint8_t byte : bytes) {
        key += digits[byte >> 4];
        key += digits[byte & 0xF];
    }
    return key;
}

bool isMessageKey(std::string_view sent, std::string_view key) {
    if (sent.size() != key.size()) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i) difference |= static_cast<unsigned char>(sent[i] ^ key[i]);
    return difference == 0;
}

}  // namespace linux_host
