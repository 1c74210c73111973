#pragma once

#include <string>
#include <string_view>

namespace linux_host {

// The key that the channel's page side, given only to the top document of the
// bundle, puts in every message: other frames can post to the same handler,
// but cannot read it. Random, as text that stands in a script literal as it is.
std::string newMessageKey();

// Whether `sent` is `key`, taking as long for any `sent` of the key's length.
bool isMessageKey(std::string_view sent, std::string_view key);

}  // namespace linux_host
