#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "linux_host/page_channel/channel_uploads.h"
#include "platform/json.h"

namespace linux_host {

// The messages that the channel's page side posts (channel_scripts.h), read from
// the values WebKit hands over. Whatever a page posts is untrusted: each
// message is either read whole or turned away with a short reason that never
// repeats what was sent. Main thread only.

struct DecodedCall {
    std::string service;
    std::string method;
    platform::JsonValue options;
    // The page's number for the call, when it is a whole number JavaScript counts exactly.
    std::optional<std::uint64_t> number;
};

// The levels of the page's console that the channel's page script passes on.
inline constexpr const char* consoleLevels[] = {"log", "info", "warn", "error", "debug"};

struct DecodedConsoleLine {
    // One of `consoleLevels`: "log" for any other value.
    std::string level;
    std::string line;
};

// A call over the call limits, or one that names an upload there is not: it
// is answered with this rejection.
struct RefusedCall {
    std::string message;
};

// Anything else: it gets no answer, and this console line says why.
struct DroppedMessage {
    std::string line;
};

using DecodedMessage = std::variant<DecodedCall, DecodedConsoleLine, RefusedCall, DroppedMessage>;

// `key` is the one the channel's page side was given (message_key.h); a
// message without it did not come from there. A call's long strings that
// were uploaded ahead of it are claimed from `uploads`.
DecodedMessage decodeMessage(JSCValue* message, std::string_view key, ChannelUploads& uploads);

}  // namespace linux_host
