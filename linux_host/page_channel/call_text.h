#pragma once

#include <string_view>
#include <variant>

#include "linux_host/page_channel/message_decoding.h"

namespace linux_host {

// A call carried as one request to the bundle's call address
// (one_request_calls.h in linux_host/webkit): its body is the JSON text of
// [service, method, options], read here within the call limits
// (call_limits.h) as it is parsed, so that no value over them is ever built.
// A call over a limit is refused with the limit's rejection; anything that is
// not such a call is dropped with a reason that never repeats what was sent.
// Any thread.
using CallText = std::variant<DecodedCall, RefusedCall, DroppedMessage>;

CallText readCallText(std::string_view text);

}  // namespace linux_host
