#pragma once

#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/script_literal.h"
#include "platform/web_bridge.h"

namespace linux_host {

// The page side of the channel, page_channel.js, which says what it posts and
// how it settles the answers, put at the start of every top document of the
// bundle with its settings; and the scripts that expose services to it.
namespace channel_scripts {

inline constexpr const char* messageHandlerName = "softphoneChannel";

// The page side as built into the program: a function expression, to be
// called with its settings.
extern const char* const pageChannelFunction;

// The page side, called with `key` (message_key.h), the handler's name, the
// upload address and the call limits. `consoleThroughWebKit`: native code
// reads the page's console from what WebKit writes (process_output.h), and
// the page side posts no console lines. `oneRequestCalls`: the page side
// also has `callInOneRequest` (one_request_calls.h in linux_host/webkit).
std::string bootstrap(const std::string& key, bool consoleThroughWebKit = false, bool oneRequestCalls = false);

// Where calls in one request each are posted, in the bundle.
inline constexpr const char* callPath = "/.native-channel/call";

// Installs `window.<scriptName>` with one promise-returning function per method.
std::string exposure(const std::string& scriptName, const std::vector<platform::ServiceMethod>& methods);

// The channel's scripts put values in as platform's script literals.
using platform::scriptLiteral;

}  // namespace channel_scripts
}  // namespace linux_host
