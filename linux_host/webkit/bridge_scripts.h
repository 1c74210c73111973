#pragma once

#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/web_bridge.h"

namespace linuxhost {

// The page side of the bridge. Every document of the bundle gets, at its
// start, `window.__nativeBridge`, which posts calls and console lines as
// structured values to the script message handler `messageHandlerName` (a
// handler with reply) and settles each call's promise from the reply:
// {resolved: true, value} or {resolved: false, message}; or, when the reply
// is {later: true}, from a script that calls `window.__nativeBridge.settle`
// with the document's token and the call's number (see answer_script.h).
namespace bridgescripts {

inline constexpr const char* messageHandlerName = "softphoneBridge";

std::string bootstrap();

// Installs `window.<scriptName>` with one promise-returning function per method.
std::string exposure(const std::string& scriptName, const std::vector<platform::ServiceMethod>& methods);

// `value` as JSON text that is also a valid script literal.
std::string scriptLiteral(const platform::JsonValue& value);

}  // namespace bridgescripts
}  // namespace linuxhost
